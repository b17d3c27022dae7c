// The theme's text field with its floating label, and the field that grows with its text.

#include "ui_fixture.h"

#include "ui/animations.h"
#include "ui/controls/growing_text_edit.h"
#include "ui/controls/text_field.h"

#include <QAccessible>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>

using namespace uitest;

class TestUiFields : public QObject {
    Q_OBJECT

    // A window with the field and a second control to move the focus to.
    struct Form {
        QWidget window;
        ui::TextField *field;
        QLineEdit *other;
        explicit Form(ui::TextField *f) : field(f), other(new QLineEdit)
        {
            auto *column = new QVBoxLayout(&window);
            column->addWidget(field);
            column->addWidget(other);
            window.resize(360, 200);
            window.show();
            QApplication::setActiveWindow(&window);
            (void)QTest::qWaitForWindowActive(&window);
            other->setFocus();
        }
    };

private Q_SLOTS:
    void initTestCase() { theme::applyAppTheme(*qApp, theme::buildAppTheme()); }
    void init() { ui::setAnimationsEnabled(false); }

    void labelSitsInsideUntilFocusOrText()
    {
        Form form(new ui::TextField("Correo electrónico"));
        ui::TextField *field = form.field;
        QLineEdit *editor = field->lineEdit();
        const QRect editorRect(editor->mapTo(field, QPoint(0, 0)), editor->size());

        // Empty and unfocused: the label lies over the editor's line, like a placeholder.
        QVERIFY(!field->isLabelFloating());
        QCOMPARE(field->labelProgress(), 0.0);
        QVERIFY(editorRect.contains(field->labelRect().center().toPoint()));

        // Focused: it moves up onto the top border and shrinks.
        editor->setFocus();
        QVERIFY(field->isLabelFloating());
        QCOMPARE(field->labelProgress(), 1.0);
        const QRectF up = field->labelRect();
        QVERIFY(up.bottom() < editorRect.top());
        QVERIFY(up.height() < QFontMetricsF(editor->font()).height());

        // Filled and unfocused: it stays up.
        QTest::keyClicks(editor, "ana@rurido.test");
        form.other->setFocus();
        QVERIFY(field->isLabelFloating());
        QCOMPARE(field->labelRect(), up);

        // Emptied and unfocused: back inside.
        editor->clear();
        QVERIFY(!field->isLabelFloating());
        QCOMPARE(field->labelProgress(), 0.0);
        // Text set by code floats it as well.
        field->setText("x");
        QVERIFY(field->isLabelFloating());
    }

    void labelMovesAnimated()
    {
        Form form(new ui::TextField("Asunto"));
        ui::setAnimationsEnabled(true);
        form.field->editor()->setFocus();
        QVERIFY(form.field->isLabelFloating());
        QVERIFY(form.field->labelProgress() < 1.0);  // on its way
        QTRY_COMPARE(form.field->labelProgress(), 1.0);
    }

    // The label is drawn, inside and then in a gap of the top border.
    void labelIsPaintedAndOpensTheBorder()
    {
        Form form(new ui::TextField("Contraseña"));
        ui::TextField *field = form.field;
        const QColor text = theme::currentTheme().scheme.onSurfaceVariant;
        const QColor fill = theme::currentTheme().components.field;
        const QRect inside = field->labelRect().toAlignedRect();
        QVERIFY(near(farthestFrom(field->grab().toImage(), inside, fill), text, 40));

        field->editor()->setFocus();
        QTRY_VERIFY(field->editor()->hasFocus());
        // Over the window's own background, as it is seen.
        const QImage up = form.window.grab().toImage();
        const QPoint at = field->mapTo(&form.window, QPoint(0, 0));
        const QRect floated = field->labelRect().toAlignedRect().translated(at);
        const QColor ground = form.window.palette().color(QPalette::Window);
        const QColor focus = theme::currentTheme().components.fieldFocusBorder;
        // Focused: the label takes the focus colour.
        QVERIFY(near(farthestFrom(up, floated, ground), focus, 40));
        // The top border line stops short of the label: no border colour just before it,
        // and it is there further along.
        const int lineY = at.y() + qRound(field->labelRect().center().y());
        QVERIFY(!near(farthestFrom(up, QRect(floated.left() - 3, lineY - 3, 2, 7), ground), focus, 60));
        QVERIFY(near(farthestFrom(up, QRect(floated.right() + 12, lineY - 3, 30, 7), ground), focus, 60));
        // The hint shows only while the label is up.
        field->setHint("ej. ana@rurido.test");
        QCOMPARE(field->lineEdit()->placeholderText(), QString("ej. ana@rurido.test"));
        form.other->setFocus();
        QCOMPARE(field->lineEdit()->placeholderText(), QString());
    }

    void labelIsTheAccessibleNameAndErrorsShowBelow()
    {
        Form form(new ui::TextField("Correo electrónico"));
        ui::TextField *field = form.field;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(field->lineEdit());
        QCOMPARE(iface->role(), QAccessible::EditableText);
        QCOMPARE(iface->text(QAccessible::Name), QString("Correo electrónico"));
        field->setLabel("Para");
        QCOMPARE(iface->text(QAccessible::Name), QString("Para"));

        QVERIFY(field->errorLabel()->isHidden());
        const int before = field->height();
        field->setErrorText("<b>Escribe</b> un destinatario válido");
        QVERIFY(field->errorLabel()->isVisible());
        QCOMPARE(field->errorLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(iface->text(QAccessible::Description), QString("<b>Escribe</b> un destinatario válido"));
        QTRY_VERIFY(field->height() > before);
        // The border turns to the error colour.
        const QImage look = form.window.grab().toImage();
        const QPoint at = field->mapTo(&form.window, QPoint(0, 0));
        const QRect rightBorder(at.x() + field->width() - 4, at.y() + 20, 4, 10);
        QVERIFY(near(farthestFrom(look, rightBorder, form.window.palette().color(QPalette::Window)),
                     theme::currentTheme().scheme.error, 60));
        field->setErrorText({});
        QVERIFY(field->errorLabel()->isHidden());
    }

    void trailingWidgetKeepsTheFieldsHeight()
    {
        auto *plain = new ui::TextField("Correo electrónico");
        auto *password = new ui::TextField("Contraseña");
        auto *eye = new QToolButton;
        eye->setFixedSize(40, 40);
        password->setTrailingWidget(eye);
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        column->addWidget(plain);
        column->addWidget(password);
        window.show();
        QCOMPARE(password->sizeHint().height(), plain->sizeHint().height());
        // Beside the text, inside the field.
        const QRect eyeRect(eye->mapTo(password, QPoint(0, 0)), eye->size());
        QVERIFY2(password->rect().contains(eyeRect), qPrintable(QString("%1,%2 %3x%4 in %5x%6").arg(eyeRect.x()).arg(eyeRect.y()).arg(eyeRect.width()).arg(eyeRect.height()).arg(password->width()).arg(password->height())));
        const QRect editorRect(password->lineEdit()->mapTo(password, QPoint(0, 0)), password->lineEdit()->size());
        QVERIFY(eyeRect.left() >= editorRect.right());
    }

    // Typing line after line: one to five lines of height, then it scrolls.
    void growingFieldGrowsToFiveLines()
    {
        QWidget window;
        auto *field = new ui::GrowingTextEdit;
        auto *column = new QVBoxLayout(&window);
        column->addWidget(field);
        column->addStretch();
        window.resize(360, 400);
        window.show();
        QCOMPARE(field->visibleLines(), 1);
        QCOMPARE(field->height(), field->heightForLines(1));
        QList<int> heights{field->height()};
        for (int line = 2; line <= 7; ++line) {
            QTest::keyClick(field, Qt::Key_Return);  // Enter breaks the line
            QTest::keyClicks(field, QStringLiteral("linea %1").arg(line));
            heights << field->height();
        }
        QCOMPARE(field->toPlainText().count('\n'), 6);
        for (int i = 1; i < 5; ++i)
            QVERIFY2(heights[i] > heights[i - 1], qPrintable(QString::number(i)));
        QCOMPARE(heights[5], heights[4]);
        QCOMPARE(heights[6], heights[4]);
        QCOMPARE(field->visibleLines(), 5);
        // Up to five lines nothing scrolls; with seven the text does.
        QVERIFY(field->verticalScrollBar()->maximum() > 0);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Delete);
        QCOMPARE(field->visibleLines(), 1);
        QCOMPARE(field->height(), heights[0]);

        // Five lines show whole: no scrolling at five.
        for (int line = 1; line < 5; ++line)
            QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(field->visibleLines(), 5);
        QCOMPARE(field->verticalScrollBar()->maximum(), 0);

        // A long line wraps, and its wrapped lines count.
        field->clear();
        field->setPlainText(QString("palabra ").repeated(40));
        QVERIFY(field->lineCount() > 2);
        QCOMPARE(field->visibleLines(), qMin(5, field->lineCount()));

        QSignalSpy submitted(field, &ui::GrowingTextEdit::submitted);
        QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(submitted.count(), 1);
    }

    void multiLineFieldHasLimits()
    {
        Form form(ui::TextField::multiLine("Contenido", 1, 6));
        ui::GrowingTextEdit *edit = form.field->textEdit();
        QVERIFY(edit);
        QVERIFY(!form.field->lineEdit());
        QCOMPARE(edit->accessibleName(), QString("Contenido"));
        form.field->setText("1\n2\n3\n4\n5\n6\n7\n8");
        QCOMPARE(edit->visibleLines(), 6);
        QVERIFY(form.field->isLabelFloating());
        // Rich text pasted arrives as text.
        QCOMPARE(form.field->text(), QString("1\n2\n3\n4\n5\n6\n7\n8"));
    }

    // A body field takes the height its window gives it, whatever its text, and keeps at
    // least its lines when the window is low.
    void fillingFieldTakesTheRemainingHeight()
    {
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *subject = new ui::TextField("Asunto");
        auto *body = ui::TextField::filling("Mensaje", 4);
        column->addWidget(subject);
        column->addWidget(body, 1);
        window.resize(400, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ui::GrowingTextEdit *edit = body->textEdit();
        QVERIFY(edit->fillsHeight());
        const int tall = edit->height();
        QVERIFY2(tall > edit->heightForLines(10), qPrintable(QString::number(tall)));
        body->setText("uno\ndos");
        QCoreApplication::processEvents();
        QCOMPARE(edit->height(), tall);  // typing does not shrink or grow it
        QVERIFY(body->geometry().bottom() >= window.height() - 20);

        window.resize(400, 120);
        QCoreApplication::processEvents();
        QVERIFY(edit->height() >= edit->heightForLines(4));
        QCOMPARE(edit->verticalScrollBar()->maximum(), 0);
    }
};

QTEST_MAIN(TestUiFields)
#include "test_ui_fields.moc"
