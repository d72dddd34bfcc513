#pragma once

#include <QString>
#include <QStringView>

#include <array>

// How far an image's annotation has come. Verified is what other VOC tools read as the
// annotation element's verified="yes"; the others live in an element of the program's own.
enum class ReviewStatus { ToDo, Done, Verified, NeedsReview };

namespace Review {

inline constexpr std::array<ReviewStatus, 4> kAll {
    ReviewStatus::ToDo, ReviewStatus::Done, ReviewStatus::Verified, ReviewStatus::NeedsReview};

// "to do", "done", "verified", "needs review": what the user reads.
QString displayName(ReviewStatus status);
// The text of the program's own element: "todo", "done", "verified", "needs_review".
QString fileText(ReviewStatus status);
// ToDo for a text fileText() never gives.
ReviewStatus fromFileText(QStringView text);
// The status the review key moves to: to do, done, verified, needs review, to do again.
ReviewStatus next(ReviewStatus status);
// The image list's marker, one or two characters; empty for to do, which most images are.
QString marker(ReviewStatus status);

} // namespace Review
