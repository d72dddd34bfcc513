#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QWidget>

// Horizontal bars, one a row, drawn with the painter: a name, its bar and its count. A
// click on a row reports its name.
class BarChart : public QWidget
{
    Q_OBJECT

public:
    explicit BarChart(QWidget *parent = nullptr);

    // Names and values; a caption, when given, stands beside the bar instead of the value.
    void setBars(const QList<QPair<QString, int>> &bars, const QStringList &captions = {});
    const QList<QPair<QString, int>> &bars() const { return m_bars; }
    // The rectangle of row's bar line, for hit tests and for tests that click it.
    QRect rowRect(int row) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void barClicked(const QString &name);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    int rowHeight() const;

    QList<QPair<QString, int>> m_bars;
    QStringList m_captions;
};
