#pragma once

#include <QStringList>

// The patterns that make a file of the images folder an image of the dataset. They are
// matched without regard to letter case wherever that folder is listed.
const QStringList &imageNameFilters();
