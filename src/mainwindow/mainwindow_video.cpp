#include "mainwindow/mainwindow.h"

#include "video/videocontroller.h"

// The video commands belong to their controller; these slots only hand them on.

void MainWindow::onExtractVideoFrames()
{
    VideoController(*this).extractVideoFrames();
}

void MainWindow::onYoloInference()
{
    VideoController(*this).yoloInference();
}

void MainWindow::onYoloAnnotateVideo()
{
    VideoController(*this).yoloAnnotateVideo();
}
