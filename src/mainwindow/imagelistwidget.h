#pragma once

#include <QListWidget>

class ImageListDelegate;

// The left pane's list of image files; routes the mouse to its delegate's remove button.
class ImageListWidget : public QListWidget
{
    Q_OBJECT

public:
    explicit ImageListWidget(QWidget *parent = nullptr);

    ImageListDelegate *delegate = nullptr;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    // The viewport's own leave (towards the scroll bar) also ends the hover.
    bool viewportEvent(QEvent *event) override;

private:
    void clearHover();
};
