// The compose screen and the signature editor as a user sees them, for looking at them:
// compose_shots --scene NAME [--dark] [--size WxH] --shot FILE.png (see compose-shots).
// Scenes: compose-empty, compose-reply, compose-signature, compose-error, and
// signature-simple, signature-conLogo, signature-conLogoYRedes, signature-soloImagen.
// Runs on a fake mail connection and a store in a temporary directory.

#include "async_test.h"
#include "fake_credential_store.h"
#include "fake_mail_service.h"
#include "screens/compose/compose_screen.h"
#include "screens/compose/signature_screen.h"
#include "services/mail_provider.h"
#include "services/message_cache.h"
#include "services/signature_render.h"
#include "theme/app_theme.h"
#include "ui/animations.h"
#include "ui/controls/text_field.h"
#include "ui/navigation/page_stack.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>

using namespace testsupport;

namespace {

// The single account that the fake server knows and that every scene uses.
const QString kAna = QStringLiteral("ana@rurido.test");

// A logo as a small company would have it: a mark and a name on white.
QString writeLogo(const QString &dir)
{
    // The image is filled before painting because a newly constructed QImage holds uninitialised
    // pixels. The file goes into the temporary directory and vanishes with it.
    QImage image(300, 120, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(15, 108, 189));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(12, 20, 80, 80), 18, 18);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(48);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(12, 20, 80, 80), Qt::AlignCenter, "P");
    p.setPen(QColor(30, 30, 30));
    f.setPixelSize(34);
    p.setFont(f);
    p.drawText(QRectF(104, 20, 190, 80), Qt::AlignVCenter | Qt::AlignLeft, "Pérez");
    // end() completes the painting before save(), so the file holds the finished drawing.
    p.end();
    const QString path = dir + "/firma_logo.png";
    image.save(path);
    return path;
}

// A ready-made signature image with all its text inside.
QString writeSignatureImage(const QString &dir)
{
    // A 900×220 image with a coloured strip along the left edge and three text lines at fixed
    // baselines, saved beside the logo in the same directory.
    QImage image(900, 220, QImage::Format_ARGB32);
    image.fill(QColor(245, 248, 252));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRect(0, 0, 14, 220), QColor(15, 108, 189));
    QFont f = p.font();
    f.setPixelSize(46);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(20, 20, 20));
    p.drawText(QPoint(48, 88), "Ana Pérez");
    f.setPixelSize(30);
    f.setBold(false);
    p.setFont(f);
    p.setPen(QColor(80, 80, 80));
    p.drawText(QPoint(48, 140), "Directora · Pérez Asesores");
    p.drawText(QPoint(48, 186), "+34 600 000 000  ·  www.perez.es");
    p.end();
    const QString path = dir + "/firma_imagen.png";
    image.save(path);
    return path;
}

}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addOption({"dark", "Dark theme."});
    cli.addOption({"scene", "compose-… or signature-…", "name", "compose-empty"});
    cli.addOption({"size", "Window size WxH.", "size", "1280x800"});
    cli.addOption({"shot", "Save a screenshot and quit.", "file"});
    cli.process(app);
    ui::setAnimationsEnabled(false);
    theme::applyAppTheme(app, cli.isSet("dark") ? theme::buildAppDarkTheme() : theme::buildAppTheme());
    const QStringList wh = cli.value("size").split('x');
    const QString scene = cli.value("scene");

    QTemporaryDir tmp;
    MessageCache cache([path = tmp.path()] { return path; });
    FakeCredentialStore credentials;
    FakeMailServer server;
    server.folders = standardFolders();
    server.passwords = {{kAna, "pa"}};
    MailProvider provider([&server] { return std::make_shared<FakeMailService>(server); }, cache, credentials);
    // Sign-in runs to completion synchronously, so the provider has finished it before any screen
    // is built.
    await(provider.login(kAna, "pa"));

    const QString logo = writeLogo(tmp.path());
    const QString picture = writeSignatureImage(tmp.path());
    // Stores one signature for the account, built from fixed name, role, phone and web values plus
    // an optional image path. Each call blocks until the cache has saved it.
    const auto store = [&](SignatureTemplate layout, const std::optional<QString> &image) {
        await(cache.saveSignatureData(kAna, signatureStoredForm(layout, "Ana Pérez", "Directora, Pérez Asesores",
                                                                "+34 600 000 000", "www.perez.es", image)));
    };

    QMainWindow window;
    window.resize(wh.value(0).toInt(), wh.value(1).toInt());
    auto *stack = new ui::PageStack;
    window.setCentralWidget(stack);
    auto *home = new ui::Page;
    home->setTitle("Rurido");
    stack->replaceAll(home);

    if (scene.startsWith("signature-")) {
        // The text after "signature-" (10 characters) names the template, so "signature-conLogo"
        // gives "conLogo". An unknown name falls back to simple.
        const auto layout = signatureTemplateFromName(scene.mid(10)).value_or(SignatureTemplate::simple);
        // Only the image-only layout gets the full signature picture; every other layout gets the
        // logo.
        store(layout, layout == SignatureTemplate::soloImagen ? picture : logo);
        stack->push(new SignatureScreen(cache, kAna));
    } else {
        ComposeValues values;
        // compose-reply fills recipient and subject, with no body and no stored signature.
        // compose-empty keeps the default values. Every other compose scene stores the
        // logo-and-social signature and fills a complete draft.
        if (scene == "compose-reply") {
            values = {"bob@rurido.test", "Re: Presupuesto de marzo", std::nullopt, std::nullopt};
        } else if (scene != "compose-empty") {
            store(SignatureTemplate::conLogoYRedes, logo);
            values = {"bob@rurido.test", "Presupuesto de marzo",
                      "Hola Bob,\n\nte mando el presupuesto de marzo. Si a<b, seguimos como hablamos.\n\nUn saludo", std::nullopt};
        }
        auto *screen = new ComposeScreen(provider, values);
        stack->push(screen);
        if (scene == "compose-error") {
            // The account is marked unreachable only after the screen exists. The click fires 150
            // ms later, so the send fails in view.
            server.unreachable.insert(kAna);
            QTimer::singleShot(150, screen, [screen] { screen->sendButton()->click(); });
        }
    }
    window.show();

    // Without --shot the window stays open for a person to look at.
    if (!cli.isSet("shot"))
        return app.exec();
    // compose-error waits 1200 ms instead of 500 so the failed send has time to show before the
    // grab.
    QTimer::singleShot(scene == "compose-error" ? 1200 : 500, &app, [&] {
        window.grab().toImage().save(cli.value("shot"));
        app.quit();
    });
    return app.exec();
}
