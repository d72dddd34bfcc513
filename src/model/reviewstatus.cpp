/*
 * Translates a review status to its texts, its marker and its successor, and a file's text back to
 * a status, without keeping any state. The switches have no default case, so a compiler can warn
 * when a new status is not handled; the return after each one serves values outside the enum.
 */
#include "model/reviewstatus.h"

namespace Review {

QString displayName(ReviewStatus status)
{
    switch (status) {
    case ReviewStatus::ToDo:
        return QStringLiteral("to do");
    case ReviewStatus::Done:
        return QStringLiteral("done");
    case ReviewStatus::Verified:
        return QStringLiteral("verified");
    case ReviewStatus::NeedsReview:
        return QStringLiteral("needs review");
    }
    return QString();
}

QString fileText(ReviewStatus status)
{
    switch (status) {
    case ReviewStatus::ToDo:
        return QStringLiteral("todo");
    case ReviewStatus::Done:
        return QStringLiteral("done");
    case ReviewStatus::Verified:
        return QStringLiteral("verified");
    case ReviewStatus::NeedsReview:
        return QStringLiteral("needs_review");
    }
    return QString();
}

ReviewStatus fromFileText(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    for (ReviewStatus status : kAll) {
        if (trimmed.compare(fileText(status), Qt::CaseInsensitive) == 0)
            return status;
    }
    return ReviewStatus::ToDo;
}

ReviewStatus next(ReviewStatus status)
{
    switch (status) {
    case ReviewStatus::ToDo:
        return ReviewStatus::Done;
    case ReviewStatus::Done:
        return ReviewStatus::Verified;
    case ReviewStatus::Verified:
        return ReviewStatus::NeedsReview;
    case ReviewStatus::NeedsReview:
        return ReviewStatus::ToDo;
    }
    return ReviewStatus::ToDo;
}

QString marker(ReviewStatus status)
{
    switch (status) {
    case ReviewStatus::ToDo:
        return QString();
    case ReviewStatus::Done:
        return QStringLiteral("\u2713");
    case ReviewStatus::Verified:
        return QStringLiteral("\u2713\u2713");
    case ReviewStatus::NeedsReview:
        return QStringLiteral("?");
    }
    return QString();
}

} // namespace Review
