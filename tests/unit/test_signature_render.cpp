// The signature's HTML and plain-text forms over the four templates, and reading the data
// as the cache stores it.

#include "async_test.h"
#include "services/message_cache.h"
#include "services/signature_render.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <QtTest>

using testsupport::await;

// Registers std::optional<QString> with Qt's meta-type system so the test table can hold it in a
// column and QFETCH can read it back. Without this line the "cid" column does not compile.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Expected small logo tag for the conLogo and conLogoYRedes layouts. Its cid: reference equals the
// cid passed in the rows, so the tag points at whatever content id the caller supplies.
const QString kLogo = QStringLiteral(
    "<img src=\"cid:firma_logo\" alt=\"logo\" style=\"max-height:50px;display:block;margin-bottom:8px;\">");
// Expected output for the soloImagen layout: one full-width image and no text.
const QString kWhole = QStringLiteral("<img src=\"cid:firma_logo\" alt=\"firma\" style=\"max-width:100%;display:block;\">");
// Expected HTML lines. Each line ends in <br>, and the name is wrapped in strong.
const QString kName = QStringLiteral("👤 <strong>Ana Pérez</strong><br>");
// The position's <, > and & must come out as entities in HTML.
const QString kPosition = QStringLiteral("💼 Directora, Pérez &lt;Asesores&gt; &amp; Cía<br>");
const QString kPhone = QStringLiteral("📞 +34 600 000 000<br>");
const QString kWeb = QStringLiteral("🌐 www.perez.es<br>");
// Expected plain-text counterparts. Nothing is escaped, the phone takes a "Tel:" prefix in place
// of an icon, and the web line has no icon. The rows join these lines with "\n" and add none at
// the end.
const QString kPlainName = QStringLiteral("👤 Ana Pérez");
const QString kPlainPosition = QStringLiteral("💼 Directora, Pérez <Asesores> & Cía");
const QString kPlainPhone = QStringLiteral("Tel: +34 600 000 000");
const QString kPlainWeb = QStringLiteral("www.perez.es");

// Every field filled, with blanks (a no-break space and a byte-order mark among them) around.
QVariantMap full(const QVariant &layout)
{
    return {{"template", layout},
            {"nombre", QStringLiteral(" Ana Pérez\u00A0")},
            {"cargo", QStringLiteral("\uFEFFDirectora, Pérez <Asesores> & Cía ")},
            {"telefono", QStringLiteral("+34 600 000 000")},
            {"web", QStringLiteral("\twww.perez.es")},
            {"logoPath", QStringLiteral("/home/ana/Documentos/firma_123.png")}};
}

// Takes the map by value, so the caller's map stays unchanged. insert replaces a key that is
// already there.
QVariantMap with(QVariantMap data, const QString &key, const QVariant &value)
{
    data.insert(key, value);
    return data;
}

}  // namespace

class TestSignatureRender : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives the input map, the optional content id for the logo, and the exact HTML and
    // plain text expected.
    void renderings_data()
    {
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<std::optional<QString>>("cid");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("plain");

        const std::optional<QString> cid = QStringLiteral("firma_logo");
        const std::optional<QString> none;
        // A QVariant holding nullptr, used for null fields and a null template.
        const QVariant null = QVariant::fromValue(nullptr);

        // An empty map produces empty output in both forms, with or without a cid. No default
        // lines are added.
        QTest::newRow("empty data") << QVariantMap() << none << "" << "";
        QTest::newRow("empty data with cid") << QVariantMap() << cid << "" << "";
        // The simple layout keeps only the name and position lines. It drops phone and web even
        // though both are filled, and shows no logo even with a cid.
        QTest::newRow("simple: no logo, no phone, no web")
            << full("simple") << cid << kName + kPosition << kPlainName + "\n" + kPlainPosition;
        // conLogo puts the logo first and adds the phone, but not the web line.
        QTest::newRow("conLogo with cid")
            << full("conLogo") << cid << kLogo + kName + kPosition + kPhone
            << kPlainName + "\n" + kPlainPosition + "\n" + kPlainPhone;
        // Without a cid the logo tag is left out, even though logoPath is set.
        QTest::newRow("conLogo without cid: no image")
            << full("conLogo") << none << kName + kPosition + kPhone
            << kPlainName + "\n" + kPlainPosition + "\n" + kPlainPhone;
        QTest::newRow("conLogoYRedes")
            << full("conLogoYRedes") << cid << kLogo + kName + kPosition + kPhone + kWeb
            << kPlainName + "\n" + kPlainPosition + "\n" + kPlainPhone + "\n" + kPlainWeb;
        // Missing fields simply lose their lines, so only the web line is left in both forms.
        QTest::newRow("conLogoYRedes with only the web page")
            << QVariantMap{{"template", "conLogoYRedes"}, {"web", "www.perez.es"}} << none << kWeb << kPlainWeb;
        // soloImagen has no text form, so its plain text is empty even when the image is rendered.
        QTest::newRow("soloImagen with cid: the image alone") << full("soloImagen") << cid << kWhole << "";
        QTest::newRow("soloImagen without cid") << full("soloImagen") << none << "" << "";
        // An unknown template name falls back to conLogo. A null or non-string template, in the
        // next two rows, falls back to simple instead.
        QTest::newRow("unknown template renders as conLogo")
            << full("conQR") << cid << kLogo + kName + kPosition + kPhone
            << kPlainName + "\n" + kPlainPosition + "\n" + kPlainPhone;
        QTest::newRow("template null reads as simple") << full(null) << cid << kName + kPosition
                                                       << kPlainName + "\n" + kPlainPosition;
        QTest::newRow("template not a string reads as simple")
            << full(3) << cid << kName + kPosition << kPlainName + "\n" + kPlainPosition;
        // Names match exactly, so "SoloImagen" is treated as unknown and therefore renders as
        // conLogo.
        QTest::newRow("template name is case-sensitive")
            << full("SoloImagen") << cid << kLogo + kName + kPosition + kPhone
            << kPlainName + "\n" + kPlainPosition + "\n" + kPlainPhone;
        // A phone made only of spaces and a no-break space counts as empty, so the phone line goes
        // from both forms.
        QTest::newRow("phone of blanks only")
            << with(full("conLogo"), "telefono", QStringLiteral(" \u00A0 ")) << cid << kLogo + kName + kPosition
            << kPlainName + "\n" + kPlainPosition;
        // A null name drops its line. A null logoPath still gives the logo, because the tag
        // depends on the cid alone.
        QTest::newRow("null and missing fields")
            << QVariantMap{{"template", "conLogo"}, {"nombre", null}, {"cargo", "Ventas"}, {"logoPath", null}} << cid
            << kLogo + "💼 Ventas<br>" << "💼 Ventas";
        // No template key means simple. HTML escapes <, >, & and the double quote, while plain
        // text keeps them raw.
        QTest::newRow("name with markup is escaped in HTML only")
            << QVariantMap{{"nombre", "<b>Ana</b> & \"Pepe\""}} << none
            << "👤 <strong>&lt;b&gt;Ana&lt;/b&gt; &amp; &quot;Pepe&quot;</strong><br>"
            << "👤 <b>Ana</b> & \"Pepe\"";
    }
    void renderings()
    {
        QFETCH(QVariantMap, data);
        QFETCH(std::optional<QString>, cid);
        QFETCH(QString, html);
        QFETCH(QString, plain);
        // Only the HTML form takes the cid; the plain text is computed from the data alone.
        QCOMPARE(buildSignatureHtml(data, cid), html);
        QCOMPARE(buildSignaturePlainText(data), plain);
    }

    void templateNames()
    {
        const QStringList names = {"simple", "conLogo", "conLogoYRedes", "soloImagen"};
        // Checks both directions for each entry of kSignatureTemplates, which also pins its order
        // to the names list.
        for (size_t i = 0; i < kSignatureTemplates.size(); ++i) {
            QCOMPARE(signatureTemplateName(kSignatureTemplates[i]), names[int(i)]);
            QCOMPARE(signatureTemplateFromName(names[int(i)]), std::optional(kSignatureTemplates[i]));
        }
        // Lookup is exact: a differently cased name or an empty string gives nullopt.
        QCOMPARE(signatureTemplateFromName("conlogo"), std::nullopt);
        QCOMPARE(signatureTemplateFromName(""), std::nullopt);
    }

    // The stored JSON text, read back through the cache, renders like the map it came from.
    void fromStoredRow()
    {
        // The temporary directory is deleted when tmp goes out of scope. The cache gets a callable
        // returning its path.
        QTemporaryDir tmp;
        const QString dir = tmp.path();
        MessageCache cache([dir] { return dir; });
        // An account with no row reads as nullopt, not as an empty map.
        QCOMPARE(await(cache.getSignatureData("ana@rurido.test")), std::nullopt);
        {
            // Opens the file and makes the schema; the row is then written as the editor stores it.
            await(cache.saveSignatureData("otra@rurido.test", {}));
            // The file is opened read-write without the create flag, so it must already exist; the
            // save above ensures that. The inner block closes this connection before the cache
            // reads.
            SQLite::Database db((dir + "/correo_ovrin_cache.db").toStdString(), SQLite::OPEN_READWRITE);
            SQLite::Statement st(db, "INSERT INTO signatures (account_email, signature) VALUES (?, ?)");
            st.bind(1, "ana@rurido.test");
            // The stored JSON has an empty phone and a null logoPath, so both cases are exercised
            // as stored text rather than as map values.
            st.bind(2, R"({"template":"conLogoYRedes","nombre":"Ana Pérez","cargo":"Pérez <Asesores>",)"
                       R"("telefono":"","web":"www.perez.es","logoPath":null})");
            st.exec();
        }
        const std::optional<QVariantMap> data = await(cache.getSignatureData("ana@rurido.test"));
        QVERIFY(data);
        // Parsing gives conLogoYRedes, nullopt for the null logoPath, and no phone line because
        // the phone is empty.
        const SignatureContent c = SignatureContent::fromData(*data);
        QCOMPARE(c.layout, SignatureTemplate::conLogoYRedes);
        QCOMPARE(c.logoPath, std::nullopt);
        QVERIFY(!c.showsPhone());
        // The stored position has no surrounding blanks, so only its brackets change, into
        // entities.
        QCOMPARE(buildSignatureHtml(*data, QStringLiteral("firma_logo")),
                 kLogo + kName + "💼 Pérez &lt;Asesores&gt;<br>" + kWeb);
        QCOMPARE(buildSignaturePlainText(*data), kPlainName + "\n💼 Pérez <Asesores>\n" + kPlainWeb);
    }
};

// Builds main around a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestSignatureRender)
#include "test_signature_render.moc"
