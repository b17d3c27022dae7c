#pragma once

// The sentences the mail services and screens put in front of the user, in one place that the
// code which reports them and the tests which expect them share.

#include <QString>

namespace sentences {

// --- the connection ----------------------------------------------------------------

inline const QString kNoSession = QStringLiteral("No hay una sesión de correo activa.");

inline QString connectTimedOut(const QString &host)
{
    return QStringLiteral("El servidor ") + host
        + QStringLiteral(" no respondió a tiempo. Revisa tu conexión a internet e intenta de nuevo.");
}

inline QString connectFailed(const QString &host)
{
    return QStringLiteral("No se pudo conectar a ") + host
        + QStringLiteral(". Revisa el correo y la contraseña, o que el servidor de correo de ese dominio sea ")
        + host + QStringLiteral(".");
}

// --- folders and messages ------------------------------------------------------------

inline QString loadFailed(const QString &folderName)
{
    return QStringLiteral("No se pudo cargar la carpeta \"") + folderName + QStringLiteral("\". Intenta de nuevo.");
}

inline QString emptyFailed(const QString &folderName)
{
    return QStringLiteral("No se pudo vaciar \"") + folderName + QStringLiteral("\". Intenta de nuevo.");
}

inline const QString kDeleteFailed = QStringLiteral("No se pudo borrar el correo. Intenta de nuevo.");
inline const QString kMoveFailed = QStringLiteral("No se pudo mover el correo. Intenta de nuevo.");
inline const QString kUpdateFailed = QStringLiteral("No se pudo actualizar el correo. Intenta de nuevo.");
inline const QString kCountFailed = QStringLiteral("No se pudieron contar los correos sin leer.");
inline const QString kNoArchiveFolder = QStringLiteral("Esta cuenta no tiene una carpeta de Archivo.");
// "Borrar todo" was confirmed after another folder or account came on screen.
inline const QString kEmptyFolderChanged =
    QStringLiteral("La carpeta cambió antes de confirmar: no se borró nada.");

// --- sending -------------------------------------------------------------------------
// Each is shown after "No se pudo enviar: ", except the copy sentence, which follows a send
// that went out.

// Before the message went: it was not sent.
inline const QString kSendTimedOut = QStringLiteral(
    "El servidor de correo tardó demasiado en responder. No se envió: revisa tu conexión e intenta de nuevo.");

// The message went, and then the answer never came (a time-out or a lost connection): it may
// have been delivered, and no copy was filed in Enviados.
inline const QString kSendUnconfirmed = QStringLiteral(
    "No se pudo confirmar el envío. Puede que se haya enviado: compruébalo antes de enviarlo otra vez.");

inline const QString kSendConnectionLost =
    QStringLiteral("Se perdió la conexión con el servidor de correo. Intenta de nuevo.");

inline QString sendConnectFailed(const QString &host)
{
    return QStringLiteral("No se pudo conectar a ") + host
        + QStringLiteral(" para enviar. Revisa tu conexión a internet e intenta de nuevo.");
}

inline QString sendCertificateRefused(const QString &host)
{
    return QStringLiteral("El certificado del servidor ") + host + QStringLiteral(" no es de confianza.");
}

inline QString sendLoginRefused(const QString &host)
{
    return QStringLiteral("El servidor ") + host + QStringLiteral(" no aceptó el correo y la contraseña para enviar.");
}

inline QString sendNoLoginMethod(const QString &host)
{
    return QStringLiteral("El servidor ") + host
        + QStringLiteral(" no ofrece ninguna forma de iniciar sesión que este programa conozca.");
}

inline QString sendRecipientInvalid(const QString &address)
{
    return QStringLiteral("La dirección ") + address + QStringLiteral(" no es válida.");
}

// An address with accents or other letters before the "@", for a server that cannot carry them.
inline QString sendAddressNeedsUtf8(const QString &address)
{
    return QStringLiteral("El servidor de correo no acepta la dirección ") + address
        + QStringLiteral(": no admite acentos ni otros caracteres especiales antes de la @. No se envió.");
}

inline QString sendRecipientRefused(const QString &address)
{
    return QStringLiteral("El servidor de correo rechazó la dirección ") + address + QStringLiteral(".");
}

inline const QString kSendSenderInvalid = QStringLiteral("Tu dirección de correo no sirve como remitente.");
inline const QString kSendSenderRefused =
    QStringLiteral("El servidor de correo no aceptó tu dirección como remitente.");
inline const QString kSendMessageRefused = QStringLiteral("El servidor de correo rechazó el mensaje.");
inline const QString kSendServerRefused =
    QStringLiteral("El servidor de correo no atendió el envío. Intenta de nuevo más tarde.");
inline const QString kSendUnexpectedAnswer =
    QStringLiteral("El servidor de correo respondió de una forma inesperada. Intenta de nuevo.");

inline const QString kSentWithoutCopy = QStringLiteral("Enviado, pero no se pudo guardar una copia en Enviados.");
// The copy's APPEND got no answer: the server may still store it. The sent folder is
// searched for it on the next connection, and it is stored then if it is missing.
inline const QString kSentCopyUnconfirmed =
    QStringLiteral("Enviado. La copia en Enviados se comprobará al volver a conectar.");

// --- the provider ---------------------------------------------------------------------

inline const QString kNoAccountConnected = QStringLiteral(
    "No se pudo conectar ninguna cuenta. Revisa tu conexión y toca una cuenta en el menú para reintentar.");
inline const QString kAccountNotConnected = QStringLiteral("Esa cuenta no está conectada.");

inline QString noStoredCredentials(const QString &email)
{
    return QStringLiteral("No se encontraron los datos guardados de ") + email
        + QStringLiteral(". Vuelve a iniciar sesión con esa cuenta.");
}

inline QString syncFailed(const QString &reason)
{
    return QStringLiteral("No se pudo sincronizar: ") + reason + QStringLiteral(". Mostrando lo guardado.");
}

inline QString accountSyncFailed(const QString &email, const QString &reason)
{
    return QStringLiteral("No se pudo sincronizar ") + email + QStringLiteral(": ") + reason;
}

inline QString loadMoreFailed(const QString &reason)
{
    return QStringLiteral("No se pudo cargar más correos: ") + reason;
}

inline QString unexpected(const QString &reason)
{
    return QStringLiteral("Error inesperado: ") + reason;
}

// --- the message view ---------------------------------------------------------------

inline const QString kUnknownSender = QStringLiteral("Remitente desconocido");
inline const QString kNoContent = QStringLiteral("(sin contenido)");
inline const QString kBodyUnreadable = QStringLiteral("No se pudo leer el contenido de este correo.");
inline const QString kSnoozed = QStringLiteral("Correo pospuesto");
inline const QString kSnoozedUntilTomorrow = QStringLiteral("Correo pospuesto hasta mañana");
inline const QString kUnsubscribeFailed = QStringLiteral("No se pudo abrir el enlace de cancelación");
// An action failed for a reason other than the server (the cache could not be written).
inline const QString kActionFailed = QStringLiteral("No se pudo completar la acción. Intenta de nuevo.");

// --- writing mail and signatures -----------------------------------------------------

inline const QString kInvalidRecipient = QStringLiteral("Escribe un destinatario válido");
// Put in front of the reason a send failed.
inline const QString kSendFailedPrefix = QStringLiteral("No se pudo enviar: ");
inline const QString kSignatureLogoUnreadable = QStringLiteral("No se pudo leer el logo de la firma.");
inline const QString kMailSent = QStringLiteral("Correo enviado");
inline const QString kSignatureSaved = QStringLiteral("Firma guardada");
inline const QString kSignatureUnreadable = QStringLiteral("No se pudo leer la firma guardada.");
inline const QString kSignatureImageNotCopied = QStringLiteral("No se pudo copiar la imagen.");
inline const QString kSignatureNotSaved = QStringLiteral("No se pudo guardar la firma.");
inline const QString kNotAnImage = QStringLiteral("Ese archivo no es una imagen.");
// Asked before a message with typed content is dropped, and its answers.
inline const QString kDiscardQuestion = QStringLiteral("¿Descartar este mensaje?");
inline const QString kDiscard = QStringLiteral("Descartar");
inline const QString kKeepWriting = QStringLiteral("Seguir escribiendo");
// The back action or closing the window while a message is being sent.
inline const QString kSendStillRunning = QStringLiteral("Espera a que termine el envío.");

// --- the organiser: rules, notes and reminders ---------------------------------------

inline const QString kStoreReadFailed = QStringLiteral("No se pudieron leer los datos guardados.");
inline const QString kStoreSaveFailed = QStringLiteral("No se pudo guardar.");
inline const QString kStoreDeleteFailed = QStringLiteral("No se pudo borrar.");
inline const QString kRetry = QStringLiteral("Reintentar");

}  // namespace sentences
