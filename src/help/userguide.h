#pragma once

#include <QString>

// The product's web site: the help window's link button and the guide's footer both point here.
inline constexpr char kProductUrl[] = "https://vellumark.dev";

// The user guide as one rich-text (HTML) document, its links pointing at kProductUrl.
QString userGuideHtml();

// The product's web address as people write it: kProductUrl without its scheme.
QString productAddress();
