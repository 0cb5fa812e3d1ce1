#pragma once

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

// A label that takes the size of its text whenever its caption changes, unless
// it wraps its text (then it keeps the size it was given).
class TLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLabel(QWidget *parent = nullptr);

    QString Caption() const { return text(); }
    void SetCaption(const QString &caption);
    void FitToText();
};

// A picture.
class TImage : public QLabel {
    Q_OBJECT
public:
    explicit TImage(QWidget *parent = nullptr);
    void SetPicture(const QPixmap &picture) { setPixmap(picture); }
};

// A one-line edit. What the user types or pastes ends at its first line
// break, and an optional typing limit holds for it; text the program puts in
// is kept whole, however long.
class TEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TEdit(QWidget *parent = nullptr);

    QString Text() const { return text(); }
    void SetText(const QString &text);

    int MaxLength() const { return m_maxLength; }
    void SetMaxLength(int maxLength); // 0: no limit

private:
    friend class TypingRules;
    int m_maxLength = 0;
    bool m_programSets = false;
    QString m_lastText;
};

// A multi-line text whose lines are separated by CR LF in its Text().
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
};

// A panel: a plain frame in a colour of its own.
class TPanel : public QFrame {
    Q_OBJECT
public:
    explicit TPanel(QWidget *parent = nullptr);
    void SetColor(const QColor &color);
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
