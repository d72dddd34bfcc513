#pragma once

class DatasetHost;

// The video commands of the window's menu: stepping through a video and saving frames into
// the images folder, and the two YOLO video tools. It asks and shows through the dialogs of
// this folder; the window lends its dataset through host.
class VideoController
{
public:
    explicit VideoController(DatasetHost &host) : m_host(host) { }

    // "Extract Video Frames...": needs a runnable ffmpeg; without a dataset the video can be
    // stepped through but no frame saved. Saved frames join the image list once the viewer
    // is closed.
    void extractVideoFrames();
    // "AI Video Frame Extraction (YOLO)...", offered the dataset's label names.
    void yoloInference();
    // "Annotate Video with YOLO...".
    void yoloAnnotateVideo();

private:
    DatasetHost &m_host;
};
