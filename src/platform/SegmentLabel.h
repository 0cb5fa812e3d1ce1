#pragma once

#include <QColor>
#include <QWidget>

// A row of seven-segment digit cells. The caption is shown one character per
// cell from the left; cells past its end stay blank and characters past the
// last cell are not shown. A cell is 19 x 29 pixels times Size, and the
// control is as large as its cells side by side.
class TzSegmentLabel : public QWidget {
    Q_OBJECT
public:
    explicit TzSegmentLabel(QWidget *parent = nullptr);

    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    // What the cells show: the caption up to the last cell. A screen reader
    // reads it, and hears of a change when AnnounceCaption is called, once
    // for however many changes came since the last time (a roll makes 90 a
    // second).
    QString ShownText() const { return m_caption.left(m_numberOfChars); }
    void AnnounceCaption();

    int NumberOfChars() const { return m_numberOfChars; }
    void SetNumberOfChars(int count);
    int Size() const { return m_size; }
    void SetSize(int size);

    QColor Color() const { return m_color; }
    void SetColor(const QColor &color);
    QColor LitColor() const { return m_lit; }
    void SetLitColor(const QColor &color);
    QColor UnLitColor() const { return m_unlit; }
    void SetUnLitColor(const QColor &color);

    // Segments lit for a character: bit 0 is the top segment, then clockwise
    // (upper right, lower right, bottom, lower left, upper left), bit 6 the
    // middle one. Characters without a figure light nothing.
    static int SegmentsOf(QChar c);

    QSize sizeHint() const override;

signals:
    // a screen reader has been told of ShownText
    void captionAnnounced(const QString &shown);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void fitToCells();

    QString m_caption;
    QString m_announced;
    int m_numberOfChars = 2;
    int m_size = 1;
    QColor m_color = Qt::black;
    QColor m_lit = Qt::red;
    QColor m_unlit = QColor(64, 0, 0);
};
