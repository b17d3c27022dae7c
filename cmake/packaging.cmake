# `cmake --install` puts the program and its desktop files in their XDG places; `cpack -G DEB`
# makes a Debian package of the same, its dependencies read off the binary by dpkg-shlibdeps.

set(CPACK_PACKAGE_NAME rurido)
set(CPACK_PACKAGE_VENDOR "Rurido")
set(RURIDO_PACKAGE_CONTACT "Rurido <paquetes@rurido.app>" CACHE STRING "Maintainer of the Debian package")
set(CPACK_PACKAGE_CONTACT ${RURIDO_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Cliente de correo para tu propio dominio")
set(CPACK_PACKAGE_DESCRIPTION
  "Rurido lee y envía el correo de tu propio dominio por IMAPS y SMTPS, con varias cuentas, una copia local para leer sin conexión, firmas, reglas, notas y recordatorios.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the binary does not link but needs at run time: the system's certificate authorities
# (TLS to the mail servers); a keyring that answers as the Secret Service and Qt's Wayland
# platform and the colour emoji of signatures are recommended.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, qt6-wayland, fonts-noto-color-emoji")
include(CPack)
