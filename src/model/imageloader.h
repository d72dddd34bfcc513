#pragma once

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QSemaphore>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <optional>

// Decodes the dataset's images for showing, so that a switch costs no more than what the
// screen needs: a first frame at the size it is shown at (a JPEG decodes a fraction of its
// pixels for that), the full resolution afterwards in the background, and the next image in
// list order ahead of time.
//
// No decode runs on the thread that owns the loader (the window's): a first frame is decoded
// by a worker too, and the window waits for it at most kFirstFrameWaitMs, so that a small
// image still shows at once without a flash of the previous one, while a large one leaves the
// window responsive and arrives through firstFrameReady.
//
// Memory: besides the shown image, at most one prefetched image is kept, at full resolution
// up to kMaxPrefetchPixels and as a frame of the shown size above that (only for formats that
// decode reduced; others are not decoded ahead); at most three decodes run in the background
// (a first frame, a full resolution, the next image). A result that is no longer wanted (the
// user moved on) is dropped when it arrives.
class ImageLoader : public QObject
{
    Q_OBJECT

public:
    // The largest image that opens: 20000 x 20000 or any shape with no more pixels.
    static constexpr qint64 kMaxImagePixels = 20000LL * 20000;
    static constexpr qint64 kMaxPrefetchPixels = 100'000'000;
    // Images up to this size decode whole at once: a first frame would gain little.
    static constexpr qint64 kMaxDirectPixels = 2'000'000;
    // Below one frame at 60 Hz and a half, so that a switch never reads as a stall.
    static constexpr int kFirstFrameWaitMs = 25;

    struct Frame
    {
        // Null when the file does not decode or its header claims more than kMaxImagePixels.
        QImage image;
        // The size of the image itself, whatever the size of the frame.
        QSize imageSize;
        // Whether image is the full resolution.
        bool complete = false;
    };

    explicit ImageLoader(QObject *parent = nullptr);
    // Waits for the decodes that are running; their results are dropped.
    ~ImageLoader() override;

    // The frame to show first for path, at most target (device pixels) when scaled: the
    // prefetched image when it is path's, otherwise decoded by a worker. Empty when that
    // decode takes longer than kFirstFrameWaitMs: firstFrameReady then follows, unless show()
    // or clearShown() is called first. When the frame is not complete, fullImageReady follows
    // with the full resolution, on the same condition.
    std::optional<Frame> show(const QString &path, const QSize &target);
    void clearShown();
    // Starts decoding path for a later show(), replacing the previous prefetch.
    void prefetch(const QString &path, const QSize &target);

    // Decodes one frame on the calling thread: scaled to fit target when the image is larger
    // than target and more than kMaxDirectPixels and its format decodes scaled, whole
    // otherwise. An invalid target decodes whole.
    static Frame decode(const QString &path, const QSize &target);
    static Frame decodeFull(const QString &path);

    // For tests and benchmarks.
    bool hasPrefetched(const QString &path) const;
    bool isFullDecodePending() const { return bool(m_shown.job); }
    bool isFirstFramePending() const { return bool(m_first.job); }
    // How many decodes ran on the application's main thread since start: the window's
    // switches should add none.
    static int decodesOnMainThread();
    void waitForDecodes();

signals:
    // The first frame of the image of the last show() that returned none; a null image when
    // the file does not decode.
    void firstFrameReady(const QString &path, const ImageLoader::Frame &frame);
    // The full resolution of the image of the last show(), named by the path given there.
    void fullImageReady(const QString &path, const QImage &image);

private:
    struct Job
    {
        QString path;
        std::atomic<bool> wanted {true};
        // The file as the decode found it, written by the worker before it decodes.
        qint64 bytes = -1;
        QDateTime modified;
        bool done = false;
        Frame frame;
        // Released by the worker once frame holds its result.
        QSemaphore decoded;
    };
    struct Slot
    {
        std::shared_ptr<Job> job;
        void drop();
    };

    // Decodes path in the background: whole with an invalid target, as decode() otherwise.
    std::shared_ptr<Job> startJob(const QString &path, const QSize &target, QThreadPool &pool);
    void finishJob(const std::shared_ptr<Job> &job);
    // Makes frame the shown image's, with its full resolution to follow when it is reduced.
    void adoptFirstFrame(const QString &path, const Frame &frame);
    // Whether the file is still the one the job decoded; a file replaced since (a frame
    // saved over it, a broken copy) must be decoded again.
    static bool fileUnchanged(const Job &job);

    // First frames have a thread of their own, so that they never queue behind a full
    // resolution or a prefetch.
    QThreadPool m_firstPool;
    QThreadPool m_pool;
    Slot m_first;
    Slot m_shown;
    Slot m_prefetch;
    // Whether the prefetch job decodes the full resolution (it may then become m_shown's).
    bool m_prefetchFull = false;
};
