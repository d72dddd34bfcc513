#pragma once

#include <QObject>

class DatasetHost;

// The dataset tools of the Edit and Export / Import menus: the train/test split, the
// conversions between boxes and key points, and the collage. Asks for the options and the
// output, runs the widget-free tool on the host's records and shows its summary.
class DatasetToolsController : public QObject
{
    Q_OBJECT

public:
    explicit DatasetToolsController(DatasetHost &host, QObject *parent = nullptr);

    void exportSplit();
    void convertBoxesToKeyPoints();
    void convertKeyPointsToBoxes();
    void exportCollage();

private:
    DatasetHost &m_host;
};
