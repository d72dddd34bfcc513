#include "model/imageloader.h"

#include "model/imageinfo.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>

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
}

ImageLoader::~ImageLoader()
{
    m_shown.drop();
    m_prefetch.drop();
    m_pool.waitForDone();
}

ImageLoader::Frame ImageLoader::decodeFull(const QString &path)
{
    return decode(path, QSize());
}

ImageLoader::Frame ImageLoader::decode(const QString &path, const QSize &target)
{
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

ImageLoader::Frame ImageLoader::show(const QString &path, const QSize &target)
{
    std::shared_ptr<Job> ahead;
    if (m_prefetch.job && m_prefetch.job->path == path) {
        ahead = std::move(m_prefetch.job);
        m_prefetch.job.reset();
    }
    Frame frame;
    std::shared_ptr<Job> follow;
    if (ahead && ahead->done && !ahead->frame.image.isNull() && fileUnchanged(*ahead)) {
        frame = std::move(ahead->frame);
    } else {
        frame = decode(path, target);
        // A full decode already running for this image is the one to wait for.
        if (ahead && !ahead->done && m_prefetchFull && !frame.complete)
            follow = ahead;
        else if (ahead)
            ahead->wanted.store(false);
    }
    // A failure leaves the shown image, and the full decode it may be waiting for, alone.
    if (frame.image.isNull())
        return frame;
    m_shown.drop();
    if (!frame.complete)
        m_shown.job = follow ? follow : startJob(path, QSize());
    return frame;
}

void ImageLoader::clearShown()
{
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
    m_prefetch.job = startJob(path, m_prefetchFull ? QSize() : target);
}

std::shared_ptr<ImageLoader::Job> ImageLoader::startJob(const QString &path, const QSize &target)
{
    auto job = std::make_shared<Job>();
    job->path = path;
    m_pool.start([this, job, target] {
        // Queued behind other decodes, a job may have been overtaken by the user.
        if (!job->wanted.load())
            return;
        const QFileInfo file(job->path);
        job->bytes = file.size();
        job->modified = file.lastModified();
        const Frame frame = decode(job->path, target);
        QMetaObject::invokeMethod(
            this, [this, job, frame] { finishJob(job, frame); }, Qt::QueuedConnection);
    });
    return job;
}

void ImageLoader::finishJob(const std::shared_ptr<Job> &job, const Frame &frame)
{
    if (!job->wanted.load())
        return;
    if (m_shown.job == job) {
        m_shown.job.reset();
        if (frame.complete && !frame.image.isNull() && fileUnchanged(*job))
            emit fullImageReady(job->path, frame.image);
    } else if (m_prefetch.job == job) {
        job->done = true;
        job->frame = frame;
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
    m_pool.waitForDone();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}
