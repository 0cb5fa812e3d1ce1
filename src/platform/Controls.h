#pragma once

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

// Sent by a form to each of its controls as the form is polished, just before
// it is first shown: a control that takes the size of its content (a label)
// measures itself then.
QEvent::Type FormPolishedEvent();

// A label that takes the size of its text whenever its caption changes (and
// when its form is polished), unless it wraps its text (then it keeps the
// size it was given). One that is given the focus (a link) shows it, and
// Enter or Space clicks it.
class TLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLabel(QWidget *parent = nullptr);

    QString Caption() const { return text(); }
    void SetCaption(const QString &caption);
    void FitToText();
    void Click() { emit clicked(); }

signals:
    // a press and a release of the left button, both on the label
    void clicked();

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_pressed = false;
};

// A picture, drawn from its top-left corner at its own size. Where it does
// not cover the control, the parent shows through.
class TImage : public QLabel {
    Q_OBJECT
public:
    explicit TImage(QWidget *parent = nullptr);
    void SetPicture(const QPixmap &picture) { setPixmap(picture); }

signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};

// The colours of an edit's or a memo's border: without the focus, and with
// it. Invalid ones leave the style's own.
struct TFrameColours {
    QColor normal, focused;
};

// A one-line edit. What the user types or pastes ends at its first line
// break, and a typing limit holds for it (by default the desktop's classic
// one for a single-line edit); text the program puts in is kept whole,
// however long.
class TEdit : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int kDefaultMaxLength = 32767;

    explicit TEdit(QWidget *parent = nullptr);

    QString Text() const { return text(); }
    void SetText(const QString &text);

    int MaxLength() const { return m_maxLength; }
    void SetMaxLength(int maxLength); // 0: no limit

    // The style's border colours, each moved in lightness as far as it
    // takes to stand out (kNonTextRatio) from the background around the edit.
    TFrameColours FrameColoursOn(const QColor &background) const;
    void SetFrameColours(const TFrameColours &colours);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    friend class TypingRules;
    int m_maxLength = kDefaultMaxLength;
    TFrameColours m_frame;
    bool m_programSets = false;
    QString m_lastText;
};

// A multi-line text whose lines are separated by CR LF in its Text(). Tab
// and Shift+Tab move the focus on.
class TMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TMemo(QWidget *parent = nullptr);

    QString Text() const;
    void SetText(const QString &text);
    void Clear();
    // Inserts text at the caret, replacing the selection.
    void InsertAtCaret(const QString &text);
    // Adds a line at the end; the caret goes to the end.
    void AddLine(const QString &line);

    // As TEdit's: the style's border colour made to stand out from the background.
    TFrameColours FrameColoursOn(const QColor &background) const;
    void SetFrameColours(const TFrameColours &colours);

protected:
    bool event(QEvent *event) override;

private:
    TFrameColours m_frame;
};

enum class TBevel { None, Lowered, Raised };

// A panel: a frame in a colour of its own. Inside its border (if any) it can
// draw an outer and an inner bevel with a band of its colour between them.
class TPanel : public QFrame {
    Q_OBJECT
public:
    explicit TPanel(QWidget *parent = nullptr);
    void SetColor(const QColor &color);
    void SetBevels(TBevel outer, TBevel inner, int bevelWidth = 1, int borderWidth = 0);
    // A sunken border of two pixels around everything else.
    void SetSunkenBorder();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TBevel m_outer = TBevel::None;
    TBevel m_inner = TBevel::None;
    int m_bevelWidth = 1;
    int m_borderWidth = 0;
};

// A progress bar with a position from Min to Max that StepIt advances by Step
// (10 unless set). Drawn as one continuous bar.
class TProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit TProgressBar(QWidget *parent = nullptr);

    int Min() const { return minimum(); }
    int Max() const { return maximum(); }
    void SetMin(int min);
    void SetMax(int max);
    int Position() const { return value(); }
    void SetPosition(int position);
    int Step() const { return m_step; }
    void SetStep(int step) { m_step = step; }
    // Past Max the bar starts again from Min.
    void StepIt();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_step = 10;
};

// A push button that, when clicked, ends its window's modal display with its
// modal result (mrNone: it does not); its form connects it so
// (TForm::FinishLayout).
class TButton : public QPushButton {
    Q_OBJECT
public:
    explicit TButton(QWidget *parent = nullptr);
    int ModalResult() const { return m_modalResult; }
    void SetModalResult(int result) { m_modalResult = result; }

private:
    int m_modalResult = 0;
};

// A filled rectangle with a thin black outline that fills its parent.
class TShape : public QWidget {
    Q_OBJECT
public:
    explicit TShape(QWidget *parent = nullptr);
    void SetBrushColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QColor m_brush = Qt::white;
};

// A group box whose caption sits on its frame line, as group boxes on the
// desktop draw it.
class TGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit TGroupBox(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A push button with a picture beside its caption.
class TBitBtn : public QPushButton {
    Q_OBJECT
public:
    explicit TBitBtn(QWidget *parent = nullptr);
};

// A flat button with a picture that never takes the keyboard focus.
class TSpeedButton : public QToolButton {
    Q_OBJECT
public:
    explicit TSpeedButton(QWidget *parent = nullptr);
};

// A window's menu bar, reached from the keyboard by F10 (its form opens it
// there). Alt, pressed alone or held for a key (an access key such as Alt+M),
// leaves the keyboard where it is: Qt's own menu bar would take it at Alt's
// release, onto its first item without showing it.
class TMainMenu : public QMenuBar {
    Q_OBJECT
public:
    explicit TMainMenu(QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
