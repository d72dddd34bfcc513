#pragma once

#include "model/boxannotation.h"
#include "model/reviewstatus.h"

#include <QList>
#include <QString>
#include <QStringList>

// One image of the dataset with its shapes and bookkeeping.
struct ImageAnnotations
{
    QString imagePath;
    // Annotations folder + the image's complete base name + ".xml".
    QString xmlPath;
    // Decoded size; 0 until the image has been shown.
    int width = 0;
    int height = 0;
    // Empty until the annotation file has been read.
    QList<BoxAnnotation> boxes;
    // Read with the shapes and written with them; an image whose status is not to do keeps
    // its file even without shapes.
    ReviewStatus review = ReviewStatus::ToDo;
    // The labels of the objects the background scan found in the annotation file, for a
    // record whose file has not been read here; reading the file empties it.
    QStringList scannedLabels;
    // Shapes in memory changed and not yet written.
    bool dirty = false;
    // What the annotation file held beyond the shapes (its folder, source and size, elements
    // and attributes the program does not model), written back by the next save. Null until a
    // file has been read. Immutable once made; only VocXml reads or makes one.
    std::shared_ptr<const VocExtras> voc = nullptr;

    // Whether the record needs its annotation file: for its shapes, or for a status other
    // than to do, which a file without objects keeps.
    bool needsFile() const { return !boxes.isEmpty() || review != ReviewStatus::ToDo; }
};
