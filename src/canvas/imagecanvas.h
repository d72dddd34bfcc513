#pragma once

#include "canvas/canvasgeometry.h"
#include "canvas/dragmode.h"
#include "model/labeltextcache.h"
#include "canvas/shapelayers.h"
#include "model/boxannotation.h"

#include <QColor>
#include <QHash>
#include <QSizeF>
#include <QList>
#include <QMap>
#include <QPixmap>
#include <QPointF>
#include <QRect>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class CanvasTool;
class ClickDrawTool;
class DragDrawTool;
class EditTool;
class PanTool;
class PointsDrawTool;
class QPainter;
class SelectTool;

// Shows the current image, maps between image and widget coordinates, zooms and pans, and
// creates, selects, edits and paints shapes on its own working copy of the image's shapes.
// It knows nothing of files: every change is announced with aboutToChange() before and
// boxesChanged() after.
class ImageCanvas : public QWidget
{
    Q_OBJECT

public:
    explicit ImageCanvas(QWidget *parent = nullptr);
    ~ImageCanvas() override;

    // --- imagecanvas.cpp: state, selection and view ---
    void setImage(const QPixmap &pixmap);
    // Shows pixmap as an image of imageSize pixels: the mapping, the clamping and the shapes
    // are in the image's pixels even when pixmap is a reduced frame of it.
    void setImage(const QPixmap &pixmap, const QSize &imageSize);
    // Replaces the shown pixels, for example a reduced frame by the full resolution, keeping
    // the image size, the view, the selection and any drag in progress. Ignored with no image.
    void setImagePixels(const QPixmap &pixmap);
    const QPixmap &pixmap() const { return m_pixmap; }
    QSize imageSize() const { return m_view.imageSize; }
    void setBoxes(const QList<BoxAnnotation> &boxes);
    const QList<BoxAnnotation> &boxes() const { return m_boxes; }
    void setImageInfo(int index, int total);
    void setLabelColors(const QMap<QString, QColor> &colors);
    void setLabelNames(const QList<QString> &names);
    // Label name -> keypoint template: the names the keypoint tool's clicks take in turn.
    void setKeypointTemplates(const QMap<QString, QStringList> &templates);
    void setCurrentLabel(const QString &label);
    void setCurrentShape(ShapeType shape);

    int selectedIndex() const { return m_selectedIndex; }
    bool isAllSelected() const { return m_allSelected; }
    void setSelectedIndex(int index);
    void deselect();
    void selectAll();
    BoxAnnotation selectedBox() const;
    void deleteSelected();
    // Marks keypoint index occluded, or visible again, as one undoable change; false, and
    // nothing changed, for another kind, an index out of range or during a drag.
    bool toggleOccluded(int index);
    // Sets or clears flag on shape index as one undoable change; false, and nothing changed,
    // for an index out of range or during a drag.
    bool toggleFlag(int index, ShapeFlag flag);
    // Locks shape index, or unlocks it, as one undoable change; false as toggleFlag().
    bool toggleLocked(int index);

    // View state only, never written: shapes of hidden labels are neither drawn nor hit;
    // with a focus label every other label's shapes are drawn faint (empty for none).
    void setHiddenLabels(const QSet<QString> &labels);
    const QSet<QString> &hiddenLabels() const { return m_hiddenLabels; }
    void setFocusLabel(const QString &label);
    QString focusLabel() const { return m_focusLabel; }
    // Labels whose every shape behaves as locked.
    void setLockedLabels(const QSet<QString> &labels);
    bool isShapeHidden(int index) const;
    // Locked by itself or by its label: a press on the canvas neither selects, moves nor
    // resizes it; the annotations pane can still select it and its menu unlock it.
    bool isShapeLocked(int index) const;

    void zoomIn();
    void zoomOut();
    void zoomFit();
    void zoomToAnnotations(int border);
    void setSpaceHeld(bool held);
    void recomputeFitScale();

    QPointF imageToWidget(const QPointF &p) const { return m_view.toWidget(p); }
    QPointF widgetToImage(const QPointF &w) const { return m_view.toImage(w); }
    const CanvasGeometry::ViewTransform &view() const { return m_view; }
    void clearDrawingCoords();
    void emitDrawingCoords();

    // Read-only views of the view state, for the main window and the tests.
    double scale() const { return m_view.scale; }
    double zoom() const { return m_zoom; }
    QPointF fitOffset() const { return m_fitOffset; }
    QPointF pan() const { return m_pan; }
    QPointF offset() const { return m_view.offset; }
    DragMode dragMode() const { return m_dragMode; }
    ShapeType currentShape() const { return m_currentShape; }
    QString currentLabel() const { return m_currentLabel; }
    // The points of a polygon or cuboid placed so far.
    const QList<QPointF> &wipPoints() const;
    bool spaceHeld() const { return m_spaceHeld; }

    // --- imagecanvas_tools.cpp: drawing tools ---
    void finaliseWip();
    void cancelWip();
    // Image position of the last mouse move: the end of the rubber band.
    QPointF hoverPos() const { return m_hoverPos; }
    // Whether a mouse drag is creating or editing a shape: until its release the shapes are
    // half made (a box not yet normalised), so they are no state to keep in the history.
    bool isShapeDragInProgress() const;

    // --- imagecanvas_edit.cpp: hit testing, editing, cursor ---
    // The smallest shape under pos (widget pixels) that is shown and, unless withLocked,
    // not locked; -1 for none.
    int hitTestBox(const QPointF &pos, bool withLocked = false) const;
    void updateCursor(const QPointF &pos);

    // --- imagecanvas_paint.cpp: rendering ---
    void drawAnnotation(QPainter &painter, const BoxAnnotation &box, bool selected,
        ShapeRenderer::KeyPointTag side = ShapeRenderer::KeyPointTag::RightAbove) const;
    void drawWipShape(QPainter &painter) const;
    // The one-line hint painted at the bottom right for the current state.
    QString hintText() const;
    // Whether the shapes are painted from cached layers (the default) or all drawn on every
    // frame; both give the same pixels. Tests and benchmarks compare the two.
    void setLayerCacheEnabled(bool enabled);

    // --- imagecanvas_proposals.cpp: a model's proposals, drawn over the shapes ---
    // Each proposal is its shape first, then its keypoints; tags carry the score. They are
    // no shapes: only addShapes() turns some into shapes, as one change.
    struct Proposal
    {
        QList<BoxAnnotation> shapes;
        double score = 0.0;
    };
    void setProposals(const QList<Proposal> &proposals);
    const QList<Proposal> &proposals() const { return m_proposals; }
    // -1 for none.
    void setSelectedProposal(int index);
    int selectedProposal() const { return m_selectedProposal; }
    // The smallest proposal under pos (widget pixels); -1 for none.
    int hitTestProposal(const QPointF &pos) const;
    // Appends shapes with one aboutToChange()/boxesChanged() pair.
    void addShapes(const QList<BoxAnnotation> &shapes);

signals:
    void aboutToChange();
    void boxesChanged();
    void selectionChanged(int index);
    void drawingCoords(int x1, int y1, int x2, int y2);
    void labelChangeRequested(int boxIndex, const QString &newLabel);
    // The widget pixels per image pixel changed: a zoom, a fit, the wheel, a new image or a
    // new widget size.
    void scaleChanged(double scale);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // --- imagecanvas.cpp ---
    // The Space part of keyPressEvent: true (event accepted) for a Space press that is not
    // an automatic repeat; false for everything else, including repeated Space presses,
    // which the caller passes on to the parent.
    bool spaceKeyPress(QKeyEvent *event);
    // recomputeFitScale() without the signal.
    void applyFitScale();
    void centreOn(const QPointF &imagePoint);
    // Where zoomIn() and zoomOut() centre the view, in image coordinates.
    QPointF zoomFocus() const;
    void updateCursorAtMouse();

    // --- imagecanvas_tools.cpp: the tools that follow the gestures ---
    friend class PanTool;
    friend class SelectTool;
    friend class EditTool;
    friend class DragDrawTool;
    friend class ClickDrawTool;
    friend class PointsDrawTool;
    // The tool that receives the moves and the release of the gesture m_dragMode names; null
    // for none.
    CanvasTool *activeTool() const;
    // The tool that draws the current kind.
    CanvasTool &drawingTool() const;
    // Appends a shape of the current kind and label with points and selects it; its index.
    int appendShape(const QList<QPointF> &points);

    // --- imagecanvas_edit.cpp ---
    bool hasSelection() const;
    bool hitSelectedBox(const QPointF &pos) const;
    // A right press: the label menu on a shape when labels are known, otherwise a pan.
    void rightPress(const QPointF &widgetPos);
    void showLabelMenu(int index, const QPointF &widgetPos);
    // Applies edit to shape index as one undoable change, announced as every edit is.
    bool editShape(int index, const std::function<void(BoxAnnotation &)> &edit);
    void showCursor(Qt::CursorShape shape);

    // --- imagecanvas_paint.cpp ---
    // The image counter and the hint line.
    void drawOverlays(QPainter &painter) const;
    // Background, image and the shapes [from, to) in list order.
    void drawScene(QPainter &painter, int from, int to) const;
    bool isDrawnSelected(int index) const;
    // Shape index as a full paint draws it.
    void drawShape(QPainter &painter, int index) const;
    // Sets m_tagSides for the shapes as they now are.
    void placeKeyPointTags();
    // The angle of the shape being turned, beside its rotation handle.
    void drawTurnAngle(QPainter &painter) const;

    // --- imagecanvas_layers.cpp ---
    // Paints background, image and shapes from the cached layers, bringing them up to date
    // first; false when layers do not apply (fractional pixel ratio, caching off).
    bool paintFromLayers(QPainter &painter);
    // While the wheel zooms, the layers as they were, scaled and moved to the new view;
    // false when they cannot stand in for it and the frame must be painted exactly.
    bool paintZoomPreview(QPainter &painter);
    ShapeLayers::Key layerKey() const;
    // The one shape that differs from the shapes the layers were painted from: -1 for none,
    // -2 for more than one or a different count.
    int changedShape() const;
    // Whether a keypoint name other than shape changed's now takes another side than the
    // layers show.
    bool otherTagsMoved(int changed) const;
    void buildAllLayer();
    void buildActiveLayers(int active);
    // buildActiveLayers() from the layer of every shape: rest by repainting the active
    // shape's rectangle, below left to ensureBelow().
    void buildActiveFromAll(int active);
    // Paints the shapes in [from, to) other than skip that reach into clip, each from the
    // font the layer of every shape gave it, over the background and image.
    void repaintArea(
        QPainter &painter, const QRegion &clip, const QRect &reach, int from, int to, int skip);
    // Paints the tiles of below that area (device pixels) reaches and that are not yet.
    void ensureBelow(const QRect &area);
    // Paints the part above the active shape into rest; the painter begins with startFont.
    void buildRestLayer(const QFont &startFont);
    void composeActive(QPainter &painter);
    // The device pixels of the widget that can hold anything drawAnnotation paints for the
    // shape, selected or not; empty when it lies outside the widget.
    QRect paintedArea(const BoxAnnotation &box, bool selected);
    // The widest a shape's tag can be and the height of its text, widget pixels.
    QSizeF textReach(const QString &label);
    void prepareLayerImage(QImage &image) const;

    // The canvas's state: image and shapes, tool, view, selection, the drag in progress.
    QPixmap m_pixmap;
    // The mapping to the widget, and the image's size in its own pixels (m_pixmap may hold
    // fewer until the full decode); the size is invalid without an image.
    CanvasGeometry::ViewTransform m_view;
    QList<BoxAnnotation> m_boxes;
    QString m_currentLabel = QStringLiteral("object");
    ShapeType m_currentShape = ShapeType::BBox;
    QMap<QString, QColor> m_labelColors;
    QList<QString> m_labelNames;
    QSet<QString> m_hiddenLabels;
    QSet<QString> m_lockedLabels;
    QString m_focusLabel;
    double m_zoom = 1.0;
    QPointF m_fitOffset;
    QPointF m_pan;
    int m_selectedIndex = -1;
    bool m_allSelected = false;
    DragMode m_dragMode = DragMode::None;
    QPointF m_hoverPos;
    // The keys held at the last mouse move: Shift snaps a turn.
    Qt::KeyboardModifiers m_moveModifiers;
    bool m_spaceHeld = false;
    int m_imageIndex = 0;
    int m_imageTotal = 0;

    // --- imagecanvas_tools.cpp ---
    std::unique_ptr<PanTool> m_panTool;
    std::unique_ptr<SelectTool> m_selectTool;
    std::unique_ptr<EditTool> m_editTool;
    std::unique_ptr<DragDrawTool> m_dragDrawTool;
    std::unique_ptr<ClickDrawTool> m_clickDrawTool;
    std::unique_ptr<PointsDrawTool> m_pointsDrawTool;

    // --- imagecanvas_paint.cpp ---
    mutable LabelTextCache m_labelTexts;
    // Per shape, the side its keypoint name sits on; part of the layers' key.
    QList<ShapeRenderer::KeyPointTag> m_tagSides;
    // The shapes and the view m_tagSides was placed for: mouse moves that change neither
    // place nothing again.
    QList<BoxAnnotation> m_tagSidesShapes;
    double m_tagSidesScale = 0;
    QPointF m_tagSidesOffset;
    // Whether only a dragged keypoint's name was placed: the drag's end places them all.
    bool m_tagSidesPartial = false;
    QHash<QString, QSizeF> m_keyPointTextSizes;
    ShapeLayers m_layers;
    bool m_layersEnabled = true;
    // Set by a wheel step: frames show the layers transformed until the wheel rests, when
    // m_zoomSettle paints the view exactly.
    bool m_zoomPreview = false;
    QTimer m_zoomSettle;

    // --- imagecanvas_proposals.cpp ---
    void drawProposals(QPainter &painter) const;
    QList<Proposal> m_proposals;
    int m_selectedProposal = -1;
};
