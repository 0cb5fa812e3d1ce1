// Whether every label of the main window and the About box shows its whole
// text in the faces this system has, as the program chooses them: the text
// (wrapped, for a label that wraps) inside the label, and the label inside
// what holds it. Run in a folder with Numbers.txt, under the system's own
// window system (not offscreen: its faces are the point). Prints the face
// chosen and each label that is cut; exit code 0 when none is.
#include "app/MainUnit.h"
#include "forms/AboutUnit.h"
#include "platform/Application.h"
#include "platform/Fonts.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

int cut = 0;

void checkLabels(const QWidget *window)
{
    for (const QLabel *label : window->findChildren<QLabel *>()) {
        const QString text = label->text();
        if (text.isEmpty() || !label->pixmap().isNull())
            continue;
        const QFontMetrics metrics(label->font());
        const int flags = int(label->alignment()) | Qt::TextShowMnemonic | (label->wordWrap() ? Qt::TextWordWrap : 0);
        const QRect needs = metrics.boundingRect(QRect(0, 0, label->width(), 100000), flags, text);
        // a page not shown yet has no size of its own: its stack's
        const QWidget *holder = label->parentWidget();
        if (holder && qobject_cast<const QStackedWidget *>(holder->parentWidget()))
            holder = holder->parentWidget();
        const QRect room = holder ? QRect(QPoint(), holder->size()) : label->geometry();
        // a line's height is the label's own, unless it wraps into lines
        const bool inside =
            needs.width() <= label->width() && (!label->wordWrap() || needs.height() <= label->height());
        const bool held = room.contains(label->geometry());
        const QFontInfo drawn(label->font());
        std::printf("%s %s: %s %dpx, needs %dx%d, has %dx%d at %d,%d in %dx%d\n", inside && held ? "fits" : "CUT",
                    qPrintable(label->objectName()), qPrintable(drawn.family()), drawn.pixelSize(), needs.width(),
                    needs.height(), label->width(), label->height(), label->x(), label->y(), room.width(),
                    room.height());
        if (!inside || !held)
            ++cut;
    }
}

} // namespace

int main(int argc, char **argv)
{
    int code = 1;
    RunProgram(argc, argv, [&code] {
        Application->Title = QStringLiteral("Quillora");
        // a box (none is expected) is answered by nobody
        Application->SetMessageRecorder([](const MessageRecord &m) {
            std::printf("box: %s\n", qPrintable(m.text));
            return int(IDOK);
        });
        // the application frees it
        Application->CreateForm(MainForm);
        TMainForm *window = MainForm;
        window->show();
        QApplication::processEvents();
        const QFont design = DesignFont();
        const QFontMetrics metrics(design);
        std::printf("layout face: %s %dpx, lines of %d\n", qPrintable(QFontInfo(design).family()),
                    QFontInfo(design).pixelSize(), metrics.height());
        checkLabels(window);
        auto about = std::make_unique<TAboutBox>(nullptr);
        about->show();
        QApplication::processEvents();
        checkLabels(about.get());
        about.reset();
        std::printf("%d cut\n", cut);
        std::fflush(stdout);
        code = cut == 0 ? 0 : 1;
        window->hide();
    });
    return code;
}
