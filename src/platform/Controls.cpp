#include "platform/Controls.h"

#include "core/Convert.h"
#include "platform/Colours.h"

#include <QEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStyleOptionFrame>
#include <QTextBlock>
#include <QValidator>

#include <algorithm>
#include <functional>
#include <limits>

TLabel::TLabel(QWidget *parent) : QLabel(parent)
{
}

void TLabel::SetCaption(const QString &caption)
{
    setText(caption);
    FitToText();
}

void TLabel::FitToText()
{
    if (!wordWrap())
        resize(sizeHint());
}

QEvent::Type FormPolishedEvent()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

bool TLabel::event(QEvent *event)
{
    // measuring text loads its font: a label takes its text's size when its
    // form is about to be shown, not when it is built (its own polish can
    // come sooner, before the layout has given it its text)
    if (event->type() == FormPolishedEvent()) {
        FitToText();
        return true;
    }
    return QLabel::event(event);
}

void TLabel::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void TLabel::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        emit clicked();
}

void TLabel::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
        !(event->modifiers() & ~Qt::KeypadModifier)) {
        Click();
        return;
    }
    QLabel::keyPressEvent(event);
}

void TLabel::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.backgroundColor = palette().color(backgroundRole());
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

TImage::TImage(QWidget *parent) : QLabel(parent)
{
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TImage::mouseDoubleClickEvent(QMouseEvent *event)
{
    QLabel::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
}

// What the user adds to an edit: it ends at its first line break or NUL, as
// an edit holds one line (and the numbers file one value a line), and it is
// cut so that the text does not grow past the limit; a text already longer
// (put there by the program) may shrink but never grow. The limit counts
// characters as the numbers file does (code points), and a cut never falls
// between the two halves of a character outside the Basic Multilingual Plane.
class TypingRules : public QValidator {
public:
    explicit TypingRules(TEdit *edit) : QValidator(edit), m_edit(edit) {}

    State validate(QString &input, int &pos) const override
    {
        const int limit = m_edit->m_maxLength;
        const QString &old = m_edit->m_lastText;
        // never fewer units than characters: a text of no more units than the
        // limit is within it
        const bool overLimit = limit > 0 && input.size() > limit &&
                               CharacterCount(input) > std::max<qsizetype>(limit, CharacterCount(old));
        if (m_edit->m_programSets || (!overLimit && !hasLineBreak(input)))
            return Acceptable;
        // the change replaced old[prefix, old.size() - suffix) by input[prefix, input.size() - suffix)
        qsizetype prefix = 0;
        while (prefix < old.size() && prefix < input.size() && old[prefix] == input[prefix])
            ++prefix;
        // whole characters only: an emoji for another of the same first half
        if (prefix > 0 && input[prefix - 1].isHighSurrogate())
            --prefix;
        qsizetype suffix = 0;
        while (suffix < old.size() - prefix && suffix < input.size() - prefix &&
               old[old.size() - 1 - suffix] == input[input.size() - 1 - suffix])
            ++suffix;
        if (suffix > 0 && input[input.size() - suffix].isLowSurrogate())
            --suffix;
        QString inserted = input.mid(prefix, input.size() - prefix - suffix);
        for (qsizetype i = 0; i < inserted.size(); ++i) {
            if (isLineBreak(inserted[i])) {
                inserted.truncate(i);
                break;
            }
        }
        if (limit > 0) {
            const qsizetype kept =
                CharacterCount(QStringView(input).left(prefix)) + CharacterCount(QStringView(input).right(suffix));
            const qsizetype length = kept + CharacterCount(inserted);
            if (length > limit && length > CharacterCount(old)) {
                const qsizetype room = limit - kept;
                if (room <= 0)
                    return Invalid;
                inserted.truncate(UnitsOfCharacters(inserted, room));
            }
        }
        input = input.left(prefix) + inserted + input.right(suffix);
        pos = int(prefix + inserted.size());
        return Acceptable;
    }

private:
    static bool isLineBreak(QChar c) { return c == u'\r' || c == u'\n' || c == u'\0'; }
    static bool hasLineBreak(const QString &text) { return std::any_of(text.begin(), text.end(), isLineBreak); }

    TEdit *m_edit;
};

namespace {

// A border's colour as the style draws it, drawn rather than guessed: the
// middle of the left side of a frame drawn on the background.
QColor drawnEdge(const QColor &background, const std::function<void(QPainter &, const QRect &)> &draw)
{
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(background);
    QPainter painter(&image);
    draw(painter, image.rect());
    painter.end();
    return image.pixelColor(0, 16);
}

TFrameColours standingOut(const TFrameColours &drawn, const QColor &background)
{
    return {ReadableOn(drawn.normal, background, kNonTextRatio), ReadableOn(drawn.focused, background, kNonTextRatio)};
}

// A border one pixel wide around the whole control, square at its corners.
void paintBorder(QWidget *control, const QColor &colour)
{
    QPainter painter(control);
    painter.setPen(colour);
    painter.drawRect(control->rect().adjusted(0, 0, -1, -1));
}

} // namespace

TEdit::TEdit(QWidget *parent) : QLineEdit(parent)
{
    QLineEdit::setMaxLength(std::numeric_limits<int>::max());
    setValidator(new TypingRules(this));
    connect(this, &QLineEdit::textChanged, this, [this](const QString &t) { m_lastText = t; });
}

void TEdit::SetText(const QString &text)
{
    m_programSets = true;
    setText(text);
    m_programSets = false;
}

void TEdit::SetMaxLength(int maxLength)
{
    m_maxLength = maxLength;
}

TFrameColours TEdit::FrameColoursOn(const QColor &background) const
{
    const auto edge = [&](bool focused) {
        return drawnEdge(background, [&](QPainter &painter, const QRect &area) {
            QStyleOptionFrame option;
            initStyleOption(&option);
            option.rect = area;
            option.state.setFlag(QStyle::State_HasFocus, focused);
            style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
        });
    };
    return standingOut({edge(false), edge(true)}, background);
}

void TEdit::SetFrameColours(const TFrameColours &colours)
{
    m_frame = colours;
    update();
}

void TEdit::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    const QColor &border = hasFocus() ? m_frame.focused : m_frame.normal;
    if (hasFrame() && border.isValid())
        paintBorder(this, border);
}

TMemo::TMemo(QWidget *parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab is a way out, as from any other control, not a character to type
    setTabChangesFocus(true);
}

QString TMemo::Text() const
{
    QString text = toPlainText();
    text.replace(u'\n', QStringLiteral("\r\n"));
    return text;
}

void TMemo::SetText(const QString &text)
{
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    setPlainText(plain);
}

void TMemo::Clear()
{
    clear();
}

void TMemo::InsertAtCaret(const QString &text)
{
    QTextCursor cursor = textCursor();
    cursor.insertText(text);
    setTextCursor(cursor);
}

void TMemo::AddLine(const QString &line)
{
    // an empty memo holds one empty line already; otherwise a line break goes first
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    const bool empty = document()->isEmpty();
    cursor.insertText(empty ? line : QStringLiteral("\n") + line);
    setTextCursor(cursor);
}

TFrameColours TMemo::FrameColoursOn(const QColor &background) const
{
    const auto edge = [&](bool focused) {
        return drawnEdge(background, [&](QPainter &painter, const QRect &area) {
            QStyleOptionFrame option;
            initStyleOption(&option);
            option.rect = area;
            option.state.setFlag(QStyle::State_HasFocus, focused);
            style()->drawControl(QStyle::CE_ShapedFrame, &option, &painter, this);
        });
    };
    return standingOut({edge(false), edge(true)}, background);
}

void TMemo::SetFrameColours(const TFrameColours &colours)
{
    m_frame = colours;
    update();
}

bool TMemo::event(QEvent *event)
{
    // the frame is the scroll area's own, painted outside the text's viewport
    const bool handled = QPlainTextEdit::event(event);
    if (event->type() == QEvent::Paint && frameShape() != QFrame::NoFrame) {
        const QColor &border = hasFocus() ? m_frame.focused : m_frame.normal;
        if (border.isValid())
            paintBorder(this, border);
    }
    return handled;
}

TPanel::TPanel(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
}

void TPanel::SetColor(const QColor &color)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
    setAutoFillBackground(true);
}

void TPanel::SetBevels(TBevel outer, TBevel inner, int bevelWidth, int borderWidth)
{
    m_outer = outer;
    m_inner = inner;
    m_bevelWidth = bevelWidth;
    m_borderWidth = borderWidth;
    update();
}

void TPanel::SetSunkenBorder()
{
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
}

namespace {
// A bevel of the given width just inside r; returns what lies inside it.
QRect drawBevel(QPainter &painter, QRect r, TBevel bevel, int width, const QPalette &palette)
{
    if (bevel == TBevel::None)
        return r;
    const QColor light = palette.color(QPalette::Light);
    const QColor dark = palette.color(QPalette::Dark);
    const QColor topLeft = bevel == TBevel::Raised ? light : dark;
    const QColor bottomRight = bevel == TBevel::Raised ? dark : light;
    for (int i = 0; i < width; ++i) {
        painter.setPen(topLeft);
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(bottomRight);
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
        r.adjust(1, 1, -1, -1);
    }
    return r;
}
} // namespace

void TPanel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    if (m_outer == TBevel::None && m_inner == TBevel::None)
        return;
    QPainter painter(this);
    QRect r = drawBevel(painter, contentsRect(), m_outer, m_bevelWidth, palette());
    r.adjust(m_borderWidth, m_borderWidth, -m_borderWidth, -m_borderWidth);
    drawBevel(painter, r, m_inner, m_bevelWidth, palette());
}

TProgressBar::TProgressBar(QWidget *parent) : QProgressBar(parent)
{
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
}

void TProgressBar::SetMin(int min)
{
    const int position = value();
    setMinimum(min);
    setValue(qBound(minimum(), position, maximum()));
}

void TProgressBar::SetMax(int max)
{
    const int position = value();
    setMaximum(max);
    setValue(qBound(minimum(), position, maximum()));
}

void TProgressBar::SetPosition(int position)
{
    setValue(qBound(minimum(), position, maximum()));
}

void TProgressBar::StepIt()
{
    const int next = value() + m_step;
    setValue(next > maximum() ? minimum() : next);
}

void TProgressBar::paintEvent(QPaintEvent *)
{
    // a thin sunken well with one unbroken bar, whatever the style
    QPainter painter(this);
    const QPalette &p = palette();
    QRect r = rect();
    painter.fillRect(r, p.color(QPalette::Button));
    r = drawBevel(painter, r, TBevel::Lowered, 1, p);
    const int range = maximum() - minimum();
    if (range <= 0)
        return;
    const int filled = int(qint64(r.width()) * (value() - minimum()) / range);
    painter.fillRect(QRect(r.left(), r.top(), filled, r.height()), p.color(QPalette::Highlight));
}

TButton::TButton(QWidget *parent) : QPushButton(parent)
{
}

TShape::TShape(QWidget *parent) : QWidget(parent)
{
    if (parent)
        parent->installEventFilter(this);
}

bool TShape::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return false;
}

void TShape::SetBrushColor(const QColor &color)
{
    m_brush = color;
    update();
}

void TShape::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(Qt::black);
    painter.setBrush(m_brush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

TGroupBox::TGroupBox(QWidget *parent) : QGroupBox(parent)
{
}

void TGroupBox::paintEvent(QPaintEvent *)
{
    // A line in the style's mid colour 6 pixels down, broken 7 pixels in for
    // the caption (its text and half the style's label spacing). Drawn here
    // rather than by a style sheet, which costs a style of its own for the
    // box and everything in it.
    QPainter painter(this);
    const int spacing = style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, this);
    const QRect caption(7, 0, fontMetrics().horizontalAdvance(title()) + spacing / 2, fontMetrics().height());
    painter.setClipRegion(QRegion(rect()).subtracted(caption));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(QRect(0, 6, width() - 1, height() - 7));
    painter.setClipping(false);
    style()->drawItemText(&painter, caption, Qt::AlignCenter | Qt::TextShowMnemonic, palette(), isEnabled(), title(),
                          QPalette::WindowText);
}

TBitBtn::TBitBtn(QWidget *parent) : QPushButton(parent)
{
    setIconSize(QSize(16, 16));
}

TSpeedButton::TSpeedButton(QWidget *parent) : QToolButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(32, 32));
}

TMainMenu::TMainMenu(QWidget *parent) : QMenuBar(parent)
{
}

bool TMainMenu::eventFilter(QObject *watched, QEvent *event)
{
    // Qt's menu bar starts waiting for Alt's release when it sees Alt offered
    // to the window as a shortcut: that offer is kept from it
    if (event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<const QKeyEvent *>(event)->key();
        if (key == Qt::Key_Alt || key == Qt::Key_Meta)
            return false;
    }
    return QMenuBar::eventFilter(watched, event);
}
