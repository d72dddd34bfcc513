#include "model/imageloader.h"

#include "model/imageinfo.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>

#include <utility>

namespace {

qint64 pixelCount(const QSize &size)
{
    return qint64(size.width()) * size.height();
}

// Whether a frame of target is worth decoding instead of the whole image.
bool worthScaling(const QSize &size, const QSize &target)
{
    return size.isValid() && !target.isEmpty() && pixelCount(size) > ImageLoader::kMaxDirectPixels
        && (size.width() > target.width() || size.height() > target.height());
}

std::atomic<int> mainThreadDecodes {0};

} // namespace

void ImageLoader::Slot::drop()
{
    if (job)
        job->wanted.store(false);
    job.reset();
}

ImageLoader::ImageLoader(QObject *parent) : QObject(parent)
{
    // One decode for the shown image's full resolution, one for the next image.
    m_pool.setMaxThreadCount(2);
    m_firstPool.setMaxThreadCount(1);
}

ImageLoader::~ImageLoader()
{
    m_first.drop();
    m_shown.drop();
    m_prefetch.drop();
    m_firstPool.waitForDone();
    m_pool.waitForDone();
}

ImageLoader::Frame ImageLoader::decodeFull(const QString &path)
{
    return decode(path, QSize());
}

int ImageLoader::decodesOnMainThread()
{
    return mainThreadDecodes.load();
}

ImageLoader::Frame ImageLoader::decode(const QString &path, const QSize &target)
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        ++mainThreadDecodes;
    // The header is checked first so that a small file claiming a huge size is refused
    // before any pixel memory is reserved.
    const QSize size = ImageInfo::uprightSize(path);
    if (size.isValid() && pixelCount(size) > kMaxImagePixels)
        return {};
    const QSize fit = worthScaling(size, target) ? target : QSize();
    QSize imageSize;
    QImage image = ImageInfo::readUprightFitted(path, fit, kMaxImagePixels, &imageSize);
    if (image.isNull())
        return {};
    if (!imageSize.isValid())
        imageSize = image.size();
    const bool complete = image.size() == imageSize;
    return Frame {std::move(image), imageSize, complete};
}

std::optional<ImageLoader::Frame> ImageLoader::show(const QString &path, const QSize &target)
{
    std::shared_ptr<Job> ahead;
    if (m_prefetch.job && m_prefetch.job->path == path) {
        ahead = std::move(m_prefetch.job);
        m_prefetch.job.reset();
    }
    m_first.drop();
    if (ahead && ahead->done && !ahead->frame.image.isNull() && fileUnchanged(*ahead)) {
        Frame frame = std::move(ahead->frame);
        adoptFirstFrame(path, frame);
        return frame;
    }
    // A prefetch still running for this image is its first frame: the full resolution, or a
    // frame of the shown size above kMaxPrefetchPixels.
    if (ahead && !ahead->done) {
        m_first.job = std::move(ahead);
    } else {
        if (ahead)
            ahead->wanted.store(false);
        m_first.job = startJob(path, target, m_firstPool);
    }
    if (!m_first.job->decoded.tryAcquire(1, kFirstFrameWaitMs))
        return std::nullopt;
    // Its queued result finds no slot any more and is ignored.
    Frame frame = std::move(m_first.job->frame);
    m_first.job.reset();
    adoptFirstFrame(path, frame);
    return frame;
}

// A failure leaves the shown image, and the full decode it may be waiting for, alone.
void ImageLoader::adoptFirstFrame(const QString &path, const Frame &frame)
{
    if (frame.image.isNull())
        return;
    m_shown.drop();
    if (!frame.complete)
        m_shown.job = startJob(path, QSize(), m_pool);
}

void ImageLoader::clearShown()
{
    m_first.drop();
    m_shown.drop();
}

void ImageLoader::prefetch(const QString &path, const QSize &target)
{
    if (m_prefetch.job && m_prefetch.job->path == path)
        return;
    m_prefetch.drop();
    const QSize size = ImageInfo::uprightSize(path);
    m_prefetchFull = size.isValid() && pixelCount(size) <= kMaxPrefetchPixels;
    // Above the bound only a reduced frame is kept, which a format without reduced decoding
    // would have to decode whole first: such an image is left to the switch itself.
    if (!m_prefetchFull && (!size.isValid() || !ImageInfo::decodesReduced(path)))
        return;
    m_prefetch.job = startJob(path, m_prefetchFull ? QSize() : target, m_pool);
}

std::shared_ptr<ImageLoader::Job> ImageLoader::startJob(
    const QString &path, const QSize &target, QThreadPool &pool)
{
    auto job = std::make_shared<Job>();
    job->path = path;
    pool.start([this, job, target] {
        // Queued behind other decodes, a job may have been overtaken by the user.
        if (!job->wanted.load()) {
            job->decoded.release();
            return;
        }
        const QFileInfo file(job->path);
        job->bytes = file.size();
        job->modified = file.lastModified();
        job->frame = decode(job->path, target);
        job->decoded.release();
        QMetaObject::invokeMethod(
            this, [this, job] { finishJob(job); }, Qt::QueuedConnection);
    });
    return job;
}

void ImageLoader::finishJob(const std::shared_ptr<Job> &job)
{
    if (!job->wanted.load())
        return;
    if (m_first.job == job) {
        m_first.job.reset();
        const Frame frame = std::move(job->frame);
        adoptFirstFrame(job->path, frame);
        emit firstFrameReady(job->path, frame);
    } else if (m_shown.job == job) {
        m_shown.job.reset();
        if (job->frame.complete && !job->frame.image.isNull() && fileUnchanged(*job))
            emit fullImageReady(job->path, job->frame.image);
    } else if (m_prefetch.job == job) {
        job->done = true;
    }
}

bool ImageLoader::fileUnchanged(const Job &job)
{
    const QFileInfo file(job.path);
    return file.size() == job.bytes && file.lastModified() == job.modified;
}

bool ImageLoader::hasPrefetched(const QString &path) const
{
    return m_prefetch.job && m_prefetch.job->path == path && m_prefetch.job->done;
}

void ImageLoader::waitForDecodes()
{
    m_firstPool.waitForDone();
    m_pool.waitForDone();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}
