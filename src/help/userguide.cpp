/*
 * Holds the whole user guide as one HTML string compiled into the program and hands it out with
 * the product link filled in. The text sits in a raw string with two placeholders, one for the
 * link target and one for the text the reader sees. userGuideHtml decodes that string and replaces
 * both, taking the visible text from productAddress, so both come from the same constant. There is
 * no shared mutable state and no order of calls to keep. All else in the guide, its limits,
 * shortcuts and command-line options included, is fixed text that has to be edited by hand when
 * the program's behaviour changes.
 */
#include "help/userguide.h"

#include <QUrl>

namespace {

// The guide, written from what the program does. @PRODUCT_URL@ and @PRODUCT_ADDRESS@ are
// filled in from kProductUrl, so the address lives in one place.
const char kUserGuideHtml[] = R"html(
<body style="font-family:Segoe UI,Arial,sans-serif; font-size:13px; margin:16px;">

<h2 style="color:#4db8ff;">Vellumark (Beta) &mdash; User Guide</h2>
<p>Vellumark labels images for object-detection and pose datasets. Point it at a folder of
images and a folder for annotations, step through the images and draw labelled shapes: bounding
boxes, polygons, lines, keypoints, rotated boxes, cuboids and ellipses. Every change is saved at
once to the image's own XML file, and the dataset can be exported to YOLO, COCO, DOTA, CSV and labelme.</p>
<hr style="border-color:#444;">

<h3 style="color:#ff9944;">Step 1 &mdash; Load your data</h3>
<ol>
<li>Click <b>Load Data</b> in the toolbar (or <b>File &rarr; Load Data...</b>).</li>
<li>Under <b>Images folder</b> click <b>Change...</b> and choose the folder that holds your
images. The annotations folder is filled in as <code>images-folder/annotations</code>; click
its <b>Change...</b> to pick another one. You can also type a full path into either field
(<code>~</code> stands for your home folder).</li>
<li>Click <b>OK</b>. A missing annotations folder is created. The first image opens at once.</li>
</ol>
<ul>
<li><b>File &rarr; Open Recent</b> lists the last 10 pairs of images and annotations folders you
opened, the latest first; <b>Load Data</b> starts with the last pair filled in.</li>
<li>Every command is also in the menu bar (<b>File</b>, <b>Edit</b>, <b>View</b>,
<b>Export / Import</b>, <b>Tools</b>, <b>Help</b>), with its keys shown beside it. In a
narrow window the toolbar's last buttons move into its <b>&raquo;</b> overflow.</li>
<li>Image types: <code>*.jpg</code>, <code>*.jpeg</code>, <code>*.png</code>,
<code>*.bmp</code>, <code>*.gif</code>, <code>*.tif</code>, <code>*.tiff</code> and
<code>*.webp</code>, in any letter case. Only regular files are listed, sorted by name
(capital letters before small ones).</li>
<li>Each image has one annotation file, its name without the last extension plus
<code>.xml</code>: <code>street.01.jpg</code> uses <code>street.01.xml</code>. Images that
already have a file show <b>&nbsp;&nbsp;*</b> after their name once the background scan has
reached them; the scan also adds every label it finds to the label list.</li>
<li>Images of up to 400 megapixels open; a file whose header claims more is refused with a
<b>Load error</b>. Photos are shown upright by their EXIF orientation, and shapes are stored
in that upright frame.</li>
<li><b>&#8634;</b> reloads the same folders (for example after adding files) and keeps the shown
image.</li>
<li>The <b>X</b> at the right of an image's row takes it out of the session; you are asked
whether the image file should also be deleted from disk. Its annotation file is kept. If the
image file cannot be deleted, you are told where it still is.</li>
</ul>

<h3 style="color:#ff9944;">Step 2 &mdash; Manage labels</h3>
<ul>
<li>The <b>Label</b> chooser in the toolbar sets the label of every new shape. Picking a label
clears the selection, so the next drag draws at once; existing shapes keep their labels. The
keys <b>1</b> to <b>9</b> pick the first nine labels (also <b>Edit &rarr; Label</b>).</li>
<li><b>+/-</b> opens <b>Manage Labels</b>: type a name and press <b>+ Add</b> (or Return); a
name that exists in any letter case is refused. Double-click a name to rename it, click the
colour swatch to change its colour, click <b>X</b> to delete it, drag rows to reorder them,
<b>Delete All</b> empties the list. Nothing changes until you press <b>OK</b>; an empty list
becomes the single label <code>object</code>. The number at the end of each row is the label's
class number in YOLO and COCO exports: reordering rows renumbers classes.</li>
<li>Names lose surrounding spaces; a name holding a control character or a line break is
refused.</li>
<li><b>Keypoint templates.</b> Select a label (say <code>person</code>) and type its keypoint
names in click order in <b>Keypoints</b>, separated by commas
(<code>head, l_hand, r_hand, l_foot, r_foot</code>); OK adds them to the list as labels. With
that label chosen, each Keypoint click takes the next name, <b>N</b> skips one, the order starts
again after the last name and on every image, and the hint line at the bottom right says which
point comes next. The YOLO pose export starts its slots from the templates.</li>
<li>The editor changes the list only. To rename or remove a label inside every annotation
file, use <b>Edit &rarr; Rename Label...</b> or <b>Remove Label...</b> (see Edit menu).</li>
<li>Labels and colours are kept in <code>label_colors.json</code> in the annotations folder.
Loading a dataset shows its own labels: those of its file, then those found in its annotation
files, each added at the end with the next palette colour, as are labels met by an import, so
class numbers stay as they were. <code>object</code> appears only when the dataset has no label
at all.
A broken <code>label_colors.json</code> is kept aside as
<code>label_colors.json.damaged</code> before a new one is written.</li>
</ul>

<h3 style="color:#ff9944;">Step 3 &mdash; Draw and edit annotations</h3>
<p>Choose the kind in the <b>Create</b> chooser (or with its key: <b>B</b> box, <b>P</b>
polygon, <b>L</b> line, <b>K</b> keypoint, <b>R</b> rotated box, <b>C</b> cuboid, <b>E</b>
ellipse) and the label in the <b>Label</b> chooser, then draw on the image:</p>
<table width="100%" cellspacing="0" cellpadding="5">
<tr><td><b>Bounding Box</b></td><td>Drag from one corner to the other. Boxes under
4&nbsp;&times;&nbsp;4 pixels are dropped.</td></tr>
<tr style="background:#2a2a2a;"><td><b>Polygon</b></td><td>Click each vertex; double-click,
Return or Enter closes it (at least 3 points). Escape throws the points away.</td></tr>
<tr><td><b>Line</b></td><td>Drag from the start to the end; the line keeps that direction.
Lines shorter than 3 pixels are dropped.</td></tr>
<tr style="background:#2a2a2a;"><td><b>Keypoint</b></td><td>Click to place a point. Visible
keypoints are coloured dots; occluded ones are grey dots with a white cross. Press O (or use
the right-click menu of the point or of its row) to mark the selected keypoint occluded or
visible again; YOLO pose exports write it as visibility 1. Each name sits on a small tag
beside its dot, on whichever side keeps it clear of the points around it.</td></tr>
<tr><td><b>Rotated Box</b></td><td>Drag the box, then drag the round handle beyond its top
edge to turn it: the box follows the pointer around its centre, Shift keeps the angle to steps
of 15 degrees, and the angle shows beside the handle while you turn. A corner handle moves
that corner alone.</td></tr>
<tr style="background:#2a2a2a;"><td><b>Cuboid</b></td><td>Eight clicks: the front face's
top-left, top-right, bottom-right and bottom-left corners, then the back face's in the same
order. The eighth click finishes it.</td></tr>
<tr><td><b>Ellipse</b></td><td>Drag the box that holds it. The four handles on its axes set the
radii; the round handle beyond its top turns it, as for a rotated box.</td></tr>
</table>
<ul>
<li><b>Select</b> by clicking a shape or its label tag; where shapes overlap, the smallest one
wins. A drag draws a new shape wherever it starts, also inside another shape: only the
selected shape moves or resizes, by a drag on its body or its handles. The press that clears
a selection also starts the next shape. The Keypoint tool places a point wherever you click,
also inside a box, except on a keypoint (which it selects) or on a handle of the selected
shape. The Polygon and Cuboid tools do the same for their first point and then place a point
at every click, so switch tools to select.</li>
<li><b>Move</b> a selected shape by dragging it, or with the arrow keys (Shift: 10 pixels); a
run of arrow-key moves of one shape is one undo step. <b>Resize</b> by dragging a handle
(the status line reads "Resizing" with the box's corners and size); a box dragged past its
opposite edge flips.</li>
<li><b>Relabel</b> with a right-click on the shape or on its row in the <b>Annotations</b>
pane; each row names the shape's kind beside its label, for example "person  (keypoint)". <b>Delete</b> with Delete or Backspace, or the row's <b>X</b>.</li>
<li><b>Flags</b>: the <b>Difficult</b>, <b>Truncated</b> and <b>Occluded</b> boxes under the
<b>Annotations</b> pane show and change the flags of the selected row's shape (undo brings a
change back); so do the same entries at the top of the shape's right-click menu on the image,
where a keypoint's <b>Occluded</b> is its visibility. A row's tooltip lists the flags set.</li>
<li><b>Lock</b> a shape with <b>Locked</b> in its right-click menu, or every shape of the
chooser's label with <b>View &gt; Lock Label</b>: a click or drag on a locked shape neither
selects, moves nor resizes it (a drag there draws a new shape). It can still be selected from
the <b>Annotations</b> pane and unlocked from its right-click menu. <b>View &gt; Hide Label</b>
hides the chooser's label (its shapes are neither drawn nor hit), <b>Dim Other Labels</b> draws
every other label faint, and <b>Show All Labels</b> undoes both; these only change the view and
are not written.</li>
<li><b>Undo</b> with Ctrl+Z, <b>redo</b> with Ctrl+Shift+Z or Ctrl+Y: the last 10 real changes
of the shown image; clicks that change nothing use no undo step. Switching images clears the
history.</li>
<li><b>Copy and paste</b>: Ctrl+C copies the selected shape (or all after Ctrl+A), Ctrl+V pastes
into the shown image at the same position; the copy stays for further pastes.</li>
<li>Every change is written to the image's file at once; removing the last shape deletes the
file. If a write fails you see a <b>Save error</b> and the status line says <b>not saved</b>;
the old file stays as it was and the next change tries again.</li>
</ul>

<h3 style="color:#ff9944;">Step 4 &mdash; Navigate images</h3>
<ul>
<li>Click an image in the list, use <b>&lt; Prev</b> and <b>Next &gt;</b>, or the keys
(Right, D or Page Down for the next image; Left, A or Page Up for the previous one). They work
wherever you clicked last, the image list and the Annotations pane included, except while you
type in a text field. The arrow keys move a selected shape instead, so press Escape first.</li>
<li>The status bar shows <i>Image 3 / 10 | street.jpg | 1920 x 1080 px | 150 % | 2 annotation(s)
- saved</i> (the zoom level after the image size), and the size of a shape while you draw or
resize it.</li>
<li>Closing the window, loading a dataset or reloading writes every image with unsaved
changes. If a change could not be written, you are asked whether to go back or to go on
without those changes.</li>
</ul>

<h3 style="color:#ff9944;">Step 5 &mdash; Zoom and pan</h3>
<ul>
<li><b>+</b> and <b>-</b> zoom in and out around the selected shape (or around all shapes);
<b>fit</b> shows the whole image. The keys +, = , - and F do the same.</li>
<li>The mouse wheel zooms around the pointer.</li>
<li>Hold <b>Space</b> and drag with the left button, or drag with the right button on empty
image area, to pan.</li>
<li>The <b>padlock</b> turns on the auto-zoom lock: every image you open is zoomed to its
shapes with a 50-pixel border. Turning it off fits the image.</li>
</ul>

<h3 style="color:#ff9944;">Step 6 &mdash; Export &amp; Import</h3>
<p>The <b>Export / Import</b> menu writes the whole dataset, shown image included, and reads it
back. Exports read the annotation files of images you have not opened yet. An import writes
every file it changes at once, as one batch (with a progress bar you can cancel when it takes
long; a cancel puts every file back). When images it has shapes for already have shapes, you
choose: <b>Replace</b> them, or <b>Keep and Add</b>, where a shape identical to one already there
(kind, label, points) is not added again; the report counts both. <b>Undo Import</b>, at the end
of the menu, puts back every file the last import changed, byte for byte, until the next import
or until you close the window. While a window or command writes to an annotations folder, a
second writer waits or is told; a file another program changed while you had it open is read
again and your change applied to what it now holds.</p>
<table width="100%" cellspacing="0" cellpadding="5">
<tr><td><b>Export YOLO labels text files</b></td><td>Into a folder: <code>classes.txt</code>
(one label per line, its line number is the class index) and one <code>name.txt</code> per
annotated image with <i>class cx cy w h</i> as fractions of the image, clamped to the image.
Polygons, rotated boxes, cuboids and ellipses become the box around their whole extent;
keypoints and lines are left out. A label that is missing from the label list (while the
dataset is still being read, say) gets the next class after the listed ones.</td></tr>
<tr style="background:#2a2a2a;"><td><b>Export YOLO Pose labels...</b></td><td>First set, per
box label, the order of its keypoint labels: a label with a template starts with it, one
without with the keypoint names found inside its boxes (in label-list order), a label whose
boxes hold no keypoint with none. Writes <code>labels/</code>, <code>images/</code> (the
images, hard-linked where the disk allows, else copied) and <code>data.yaml</code> (with the
folder's absolute <code>path</code>, <code>kpt_shape</code> and <code>flip_idx</code>, which
pairs names such as <code>l_hand</code>/<code>r_hand</code>, <code>left_eye</code>/<code>right_eye</code>,
<code>knee_l</code>/<code>knee_r</code> and <code>LeftFoot</code>/<code>RightFoot</code>). Each box
line is followed by its keypoints: a keypoint belongs to at most one box, the smallest box
that contains it and whose label takes its name (of equal boxes, the one whose centre is
nearest); visibility 2 for visible and 1 for occluded, <code>0 0 0</code> for a missing one;
every line is padded with <code>0 0 0</code> to the largest keypoint count, which
<code>kpt_shape</code> gives. Names a YAML reader would change are quoted.</td></tr>
<tr><td><b>Export Training Dataset…</b></td><td>A dataset ultralytics trains on, for
the detect, segment, obb or pose task: <code>images/train</code>, <code>images/val</code>
(images linked where the disk allows, else copied), <code>labels/train</code>,
<code>labels/val</code> and <code>data.yaml</code>. The dialog shows the split and what the
task leaves out before anything is written; the seed repeats a split. Every label file is
checked against ultralytics' rules first, and the folder is written whole or not at all: a
new or empty folder, or a full one replaced when you ask.</td></tr>
<tr style="background:#2a2a2a;"><td><b>Import Training Dataset…</b></td><td>Reads a
dataset's <code>data.yaml</code> and the label files of all its splits into the images of the
same name: boxes, polygons (segment), rotated boxes (obb), or boxes with keypoints named from
<code>kpt_names</code> (pose). Label files without an image are reported.</td></tr>
<tr><td><b>Import YOLO labels text files</b></td><td>Reads <code>classes.txt</code> and every
<code>name.txt</code> whose name matches an image (letter case counts). Class names come from
<code>classes.txt</code>, or else from the <code>names</code> of a <code>data.yaml</code> in the
folder or up to two folders above it; an unknown class index <i>n</i> becomes the label
<code>class_n</code>. Each line is read by its number of fields: 5 a box, 6 a box with a
confidence (the command line's <code>--min-conf N</code> leaves out those below N), 9 an
oriented box (a rotated box, or a polygon when the corners are no rectangle), a box with
keypoints when <code>data.yaml</code> gives <code>kpt_shape</code> (visibility 1 as occluded,
0 left out; keypoints named from the <code>kpt_names</code> of <code>data.yaml</code>, else from
the class's keypoint template, else <code>kpt_0</code>, <code>kpt_1</code>, ...), any other odd
count a polygon. A file replaces that image's shapes; lines that
cannot be read are counted in the message, and a file none of whose lines can be read changes
nothing.</td></tr>
<tr style="background:#2a2a2a;"><td><b>Export COCO JSON file</b></td><td>One JSON file with
every image, one category per label and per shape one <code>bbox</code> [x, y, width, height]
clamped to the image, its <code>segmentation</code> polygon (an ellipse as 32 points, a cuboid
as its outline) and its own <code>area</code>; a box with keypoints near it carries them in
<code>keypoints</code>, named by its category's <code>keypoints</code> list. A label imported
from COCO keeps its category id; the others take ids no label holds.</td></tr>
<tr><td><b>Import COCO JSON file</b></td><td>Adds the shapes of a COCO file to the images whose
names match (the extension may differ): polygons from <code>segmentation</code>, else the box
(each edge rounded), and keypoints (visibility 1 as occluded, 0 left out). Categories become
labels, one without a name called <code>category_</code><i>id</i>. Crowd regions and
annotations whose image or category is missing are left out and counted.</td></tr>
<tr style="background:#2a2a2a;"><td><b>Export DOTA text files</b></td><td>One
<code>name.txt</code> per image: four corners clockwise, the label (white space in it written as
<code>_</code>) and 0. A rotated box
writes its own four corners; other kinds as for YOLO.</td></tr>
<tr><td><b>Import DOTA text files</b></td><td>Reads each corner line as a box, a rotated box, or
a polygon when the corners are no rectangle, replacing the image's shapes; <code>imagesource</code>
and <code>gsd</code> header lines are skipped, and a file without a readable line changes
nothing.</td></tr>
<tr style="background:#2a2a2a;"><td><b>Export CSV file</b></td><td>One file with the header
<code>filename,width,height,class,xmin,ymin,xmax,ymax</code> and one row per shape; xmax and
ymax are the last pixel inside; other kinds as for YOLO. Fields holding a comma, quote or line break are quoted
(RFC&nbsp;4180).</td></tr>
<tr><td><b>Import CSV file</b></td><td>Skips the first line and adds each row's box to the image
of that file name (extension included); decimals are rounded to the nearest pixel.</td></tr>
<tr style="background:#2a2a2a;"><td><b>Export labelme JSON files</b></td><td>Into a folder, one
<code>name.json</code> per annotated image: rectangle, polygon, point, line, circle (a circular
ellipse) and rotation (a rotated box); cuboids and other ellipses as the polygon of their
outline. <code>imagePath</code> is relative to the file.</td></tr>
<tr><td><b>Import labelme JSON files</b></td><td>Each <code>name.json</code> replaces the shapes
of the image of that name; types without a kind here (<code>linestrip</code>,
<code>mask</code>) are counted in the message.</td></tr>
<tr style="background:#2a2a2a;"><td><b>Export Classes/Labels text file</b></td><td>The label
list, one name per line.</td></tr>
<tr><td><b>Import Classes/Labels text file</b></td><td>Adds the names that are new (in any
letter case) to the label list.</td></tr>
<tr style="background:#2a2a2a;"><td><b>Export Collage...</b></td><td>A PNG grid of crops around
the shapes of up to the chosen number of annotated images, picked at random (differently on
every run) or from the top. All shape kinds are outlined. A picture larger than the image
memory limit is refused with the largest count that fits.</td></tr>
</table>
<p>Exported files are written atomically: a failed write leaves the old file. An export that
could not write some files, or could read an annotation file only up to a damaged spot, says
how many and which was first, and is not reported as complete. Shapes with nothing of them
inside the image, or thinner than a pixel there, are left out of the box formats. An image whose label file would
replace <code>classes.txt</code> is not written, nor one whose label file name an earlier
image took (<code>photo.jpg</code> and <code>photo.png</code> would share
<code>photo.txt</code>). An import from a folder or file that cannot be
read fails instead of importing nothing.</p>
<p><b>From the command line</b> the same executable works without a window or display:</p>
<ul>
<li><code>vellumark export FORMAT --images DIR --annotations DIR --out PATH</code></li>
<li><code>vellumark import FORMAT --images DIR --annotations DIR --in PATH</code></li>
<li><code>vellumark export ultralytics --task detect|segment|obb|pose --images DIR
--annotations DIR --out DIR [--val-percent N] [--seed N] [--copy] [--replace]</code> writes a
training dataset (20 % val unless given); <code>vellumark import ultralytics --in DATA_YAML
...</code> reads one back, <code>--task</code> naming the task when the rows leave it open.</li>
<li>FORMAT is one of <code>yolo</code>, <code>yolo-pose</code> (export only), <code>ultralytics</code>,
<code>coco</code>, <code>coco-per-image</code> (import only), <code>dota</code>,
<code>csv</code>, <code>labelme</code> and <code>classes</code>; a command-line import writes the changed annotation
files at once. <code>--keep-existing</code> or <code>--replace</code> choose as the window's
question does (YOLO and DOTA replace, COCO and CSV keep, unless told);
<code>--journal</code> keeps the files as they were, and
<code>vellumark import --revert --annotations DIR</code> puts them back.</li>
<li><code>vellumark split --images DIR --annotations DIR --out DIR [--train-percent N]</code>
(80 unless given)</li>
<li><code>vellumark to-keypoints --images DIR --annotations DIR [--out DIR]</code> and
<code>vellumark to-boxes --images DIR --annotations DIR [--out DIR] [--radius N]</code>
(<code>key_points</code> or <code>bounding_boxes</code> beside the annotations folder, radius
20, unless given)</li>
<li><code>vellumark collage --images DIR --annotations DIR --out FILE [--count N]
[--random]</code> (9 images from the top unless given)</li>
<li><code>vellumark --help</code> lists the subcommands, <code>vellumark SUBCOMMAND
--help</code> the options of one.</li>
<li>Exit code 0 means success, 1 failure, 2 a usage error.</li>
</ul>

<h3 style="color:#ff9944;">Step 7 &mdash; Extract Video Frames</h3>
<ol>
<li>Choose <b>Edit &rarr; Extract Video Frames...</b> and pick a video (MP4, AVI, MOV, WMV, MKV,
M4V, WebM).</li>
<li>Step with <b>&lt;</b> and <b>&gt;</b> or the arrow keys (one frame; Shift: one second), or
drag the slider. Every step shows the next frame of the video, at any frame rate; the frame
count is the video's own (a 360-frame video reads <i>Frame: 1 / 360</i> to <i>360 / 360</i>) and
the time is the frame's, to the millisecond. Holding an arrow key skips to where you let go
instead of queueing every frame.</li>
<li><b>Add to Dataset</b> saves the shown frame in the images folder as
<code>&lt;video name&gt;_f&lt;frame number&gt;.png</code>, for example
<code>street_f000123.png</code> for frame 123 of <code>street.mp4</code>. A name already taken
gets <code>_2</code>, <code>_3</code>, ... before <code>.png</code>; no file is ever
overwritten. The image list is refreshed when the viewer closes. Saving needs a loaded
dataset.</li>
</ol>
<p>The viewer uses <code>ffmpeg</code> and <code>ffprobe</code>, looked for next to the program
first and then on the search path. When they are missing you are shown the install command of
your platform (for example <code>sudo apt install ffmpeg</code> or
<code>brew install ffmpeg</code>).</p>

<h3 style="color:#ff9944;">Edit menu</h3>
<ul>
<li><b>Rename Label...</b> renames a label in every annotation file of the dataset; renaming
into an existing label merges the two. <b>Remove Label...</b> deletes every shape with that
label after a confirmation, and cannot be undone. Both show a progress dialog with
<b>Cancel</b> and end with one summary; files that could not be written are listed in one
box.</li>
<li><b>Extract Video Frames...</b>: see Step 7. <b>AI Video Frame Extraction (YOLO)...</b> and
<b>Annotate Video with YOLO...</b>: see below.</li>
<li><b>Split Dataset into Train/Test subsets...</b> copies the images, with their annotation
files, at random into <code>Train/images</code>, <code>Train/annotations</code>,
<code>Test/images</code> and <code>Test/annotations</code> under a folder you choose (Train
gets the chosen share, at least one image). A same-named image left in the other subset by an
earlier split is removed, so no image lands in both. Each half gets the dataset's label list.
When any copy fails, nothing in the output is replaced or removed and the failure is shown. A
dataset inside the chosen folder's <code>Train</code> or <code>Test</code> is refused. Your own
files are not changed.</li>
<li><b>Dataset Statistics...</b> opens a window that fills in while the dataset is read: the
number of images, annotated images and shapes, a bar per label (click it to go to the next
image with that label), the kinds and box sizes (small under 32&sup2;, medium under 96&sup2;,
large), and the problems: empty images, shapes out of the image, tiny boxes, duplicates,
keypoints in no box of a class that takes them, labels not in the list, damaged files, two
images sharing one file, and sizes that differ from the image. Choosing a problem row shows its
image and selects its shape.</li>
<li><b>Review status.</b> Each image is <i>to do</i>, <i>done</i>, <i>verified</i> or <i>needs
review</i>: <b>V</b> steps the shown image on, the image list's right-click menu sets any. The
list shows it after the name (&#10003; done, &#10003;&#10003; verified, ? needs review); it is
written at once, verified as <code>verified="yes"</code>, which other VOC tools read. <b>U</b>
goes to the next image without shapes, <b>Shift+V</b> to the next one not verified.</li>
<li><b>Filtering the image list.</b> The bar above the list shows only the images whose name
holds the text typed, that have or lack a label, that have a status, or (<b>Has problems</b>)
that the statistics window lists a problem for. Next and Previous pass over the others.</li>
<li><b>Convert BBoxes to Key Points</b> writes, for every annotated image, a file with a keypoint
at the centre of each box into <code>key_points</code> next to the annotations folder.
<b>Convert Key Points to BBoxes</b> asks for a radius and writes a square box around each
keypoint into <code>bounding_boxes</code>. When that folder already holds an earlier run, the
next free <code>key_points_2</code>, <code>_3</code>, ... is used. A damaged annotation file or
a file that cannot be written is reported, and then no file is replaced. Your own annotation
files are not changed.</li>
<li>Two images whose names differ only in the extension (<code>photo.jpg</code>,
<code>photo.png</code>) would share one annotation file: the first in the list keeps it, and
the others are shown without shapes and not saved until renamed. You are told once when the
dataset is loaded.</li>
</ul>

<h3 style="color:#ff9944;">Annotation file format</h3>
<p>One PASCAL VOC-style XML file per image in the annotations folder, extended with a
<code>type</code> element and one geometry element per kind. A shortened example:</p>
<pre>&lt;annotation&gt;
  &lt;folder&gt;images&lt;/folder&gt;
  &lt;filename&gt;street.jpg&lt;/filename&gt;
  &lt;size&gt;&lt;width&gt;1920&lt;/width&gt;&lt;height&gt;1080&lt;/height&gt;&lt;depth&gt;3&lt;/depth&gt;&lt;/size&gt;
  &lt;object&gt;
    &lt;name&gt;car&lt;/name&gt;
    &lt;type&gt;bndbox&lt;/type&gt;
    &lt;bndbox&gt;&lt;xmin&gt;10&lt;/xmin&gt;&lt;ymin&gt;20&lt;/ymin&gt;&lt;xmax&gt;109&lt;/xmax&gt;&lt;ymax&gt;219&lt;/ymax&gt;&lt;/bndbox&gt;
  &lt;/object&gt;
&lt;/annotation&gt;</pre>
<ul>
<li>Kinds: <code>bndbox</code> (xmin, ymin, xmax, ymax; xmax and ymax are the last pixel inside),
<code>polygon</code>, <code>cuboid</code> (<code>pt</code> elements with x and y),
<code>line</code> (x1, y1, x2, y2), <code>keypoint</code> (x, y, visible),
<code>rotatedbox</code> (angle, then four <code>pt</code>) and <code>ellipse</code> (cx, cy,
rx, ry, angle). Files from other VOC tools with only <code>bndbox</code> read as boxes.</li>
<li>Every object also carries a <code>bndbox</code>: for kinds other than the box it holds the
shape's extent, so that tools that read only boxes can open the file; Vellumark reads the kind's
own element first.</li>
<li>Each object has <code>pose</code>, <code>truncated</code> and <code>difficult</code>, and
<code>occluded</code> when set, and Vellumark's own <code>vellumark_locked</code> for a locked
shape (other tools skip it; a file without it reads unlocked). Whatever else a file from another tool holds (its folder and
source, an object's <code>part</code>, <code>actions</code> or <code>attributes</code>, extra
attributes) is kept and written back with every change; a shape keeps it while it exists. The
coordinates of a shape you have not moved are written exactly as they were read, decimals
included.</li>
<li>Files are written atomically (a temporary file, then a rename), so a failed write leaves the
old file.</li>
<li>A damaged file is shown with the shapes read before the damage and is never overwritten
unless you change that image; on your first change its original is kept beside it as
<code>name.xml.damaged</code> (numbered if that name is taken) and you are told.</li>
<li>Limits: a label of at most 1,000 characters, 100,000 points per shape and 100,000 objects
per file; beyond them a file counts as damaged.</li>
<li>A read-only annotation file is never replaced or deleted; a change to its image shows a
<b>Save error</b>.</li>
</ul>

<h3 style="color:#ff9944;">AI Video Frame Extraction (YOLO)</h3>
<p><b>Edit &rarr; AI Video Frame Extraction (YOLO)...</b> runs a YOLO model over every frame of
a video and saves the frames in which the checked labels are detected (or, in inverse mode, not
detected) into a new folder <code>yolo_frames_YYYYMMDD_HHMMSS</code> under the output folder.
<b>Edit &rarr; Annotate Video with YOLO...</b> writes a copy of the video with the detections
drawn in. Both show a live log, a progress bar and <b>Stop</b>; the log stays in sight below
the options at any window size, and a failed run says so in the live preview.</p>
<h4 style="color:#cccccc;">Supported YOLO Versions</h4>
<p>Any Ultralytics <code>.pt</code> model, such as YOLOv8, YOLOv10, YOLOv11 and YOLOv12, for
detection, pose or segmentation. The version is recognised from the model file; the version
chooser is for your information only.</p>
<h4 style="color:#cccccc;">Installing AI Dependencies</h4>
<p>Click <b>Install AI Dependencies</b> in either dialog (needs internet; it may take 5-15
minutes). The installer <code>install_python_deps_mac.sh</code> runs on Linux and macOS and
creates one dedicated virtual environment in your data folder
(<code>~/.local/share/vellumark/python-env</code> on Linux,
<code>~/Library/Application Support/vellumark/python-env</code> on macOS) holding
<code>ultralytics</code>, <code>opencv-python</code> and <code>numpy&lt;2.0</code>, and says
where it is. Elsewhere make a Python environment of your own (<code>python3 -m venv</code>) and
install them into it with its <code>pip</code>. Do not <code>pip install</code> into the
system's Python: on Debian and its kin it belongs to the package manager, which refuses it.</p>
<h4 style="color:#cccccc;">How It Works &mdash; Dedicated Virtual Environment</h4>
<p>A run uses the first interpreter that can import NumPy and OpenCV, tried in this order: the
dedicated environment's, the system's <code>/usr/bin/python3</code>, then <code>python3</code>,
<code>python</code> and the usual Windows locations. When none can, the first that starts is
used and the log says what is missing and that <b>Install AI Dependencies</b> sets up the
dedicated environment. The choice is made once per session (the first run waits for it) and
made again after the installer ran. The
scripts <code>yolo_inference.py</code> and <code>yolo_annotate_video.py</code> live next to the
program. Before a run, a NumPy 2 found in the dedicated environment is replaced by
<code>numpy&lt;2.0</code>; no other Python installation is touched. The log keeps the most
recent 2,000 lines.</p>
<h4 style="color:#cccccc;">GPU Acceleration</h4>
<p>Ultralytics runs on an NVIDIA GPU by itself when the environment's PyTorch is built with CUDA,
and on the CPU otherwise. For a GPU, install a CUDA build of PyTorch into the dedicated
environment (see pytorch.org). <i>Save every Nth frame only</i> speeds up long videos on the
CPU.</p>
<h4 style="color:#cccccc;">Configuration</h4>
<ul>
<li><b>Model File</b>, <b>Video File</b> and <b>Output Folder</b> (both tools).</li>
<li><b>Confidence Threshold</b> from 0.05 to 0.95 (0.25 at start): lower finds more, higher only
the confident detections.</li>
<li><b>Save every Nth frame only</b> looks at every Nth frame.</li>
<li><b>Save Annotation XML Files</b> puts the frames in <code>images/</code> and their detections
as Vellumark XML in <code>annotations/</code>, so the folder loads as a dataset.</li>
<li><b>Save frames where labels are NOT detected</b> (inverse mode) finds background
samples.</li>
<li><b>Labels of Interest</b>: the checked labels decide which frames are kept; with none
checked every frame with a detection is saved.</li>
</ul>
<h4 style="color:#cccccc;">What gets drawn</h4>
<p>The annotated video, a time-stamped MP4 file <code>video_annotated_YYYYMMDD_HHMMSS.mp4</code>
in the output folder, shows each detection's box, label and confidence score, and the keypoints
of pose models. Frames saved by the extraction are stored clean; the detections are drawn only
in the live preview and written to the XML files.</p>

<h3 style="color:#ff9944;">Pre-labelling with your own YOLO model</h3>
<p>Choose the model file (any file ultralytics loads, such as <code>best.pt</code>; never
downloaded) and the thresholds in <b>Tools &rarr; Pre-label Settings...</b>, then press
<b>Ctrl+I</b> (<b>Tools &rarr; Pre-label Image</b>). The model runs in its own Python process,
so the window never waits on it; the status line says when it is working and what went wrong.
Its results appear as <i>proposals</i>: dashed outlines with the score in their tag, not yet
shapes. In the <b>Proposals</b> panel, <b>Accept All</b> takes every proposal at or above the
threshold as shapes in one step (one Ctrl+Z takes them all back), and the threshold slider
shows more or fewer of the results without running the model again. Click a proposal, then
press <b>Enter</b> to take it or <b>Delete</b> to reject it. An image keeps its proposals
when you go to another image and back, until it is pre-labelled again.</p>
<p>A model class becomes the dataset label of the same name, whatever its case. The table of
Pre-label Settings maps a class to another label (a new name adds that label) or, left empty,
ignores it; the mapping is kept per model file in <code>prelabel_mapping.json</code> of the
annotations folder. A class with no label of its name proposes nothing until you map it.</p>
<p><b>Tools &rarr; Pre-label Dataset...</b> runs the model over every image, by the policy of
Pre-label Settings: skip images that already have shapes (the default); add only proposals
that do not cover a shape of the same label (overlap 0.5 or more); or replace the shapes of
every image with proposals (asked first). Unsaved changes are written first; a progress window
offers <b>Cancel</b>, and a summary follows. Every file the run changes is kept as it was, so
<b>Tools &rarr; Undo Pre-labelling</b> puts the dataset back byte for byte (changes made after
the run are lost with it).</p>
<p>What can go wrong is said with its fix: no Python or no ultralytics (use <b>Install AI
Dependencies</b> of a YOLO tool), a model file that does not load (with ultralytics' own
message), an image that cannot be read, or a worker that stopped; the next request starts a
new one.</p>

<h3 style="color:#ff9944;">Keyboard shortcuts</h3>
<table width="100%" cellspacing="0" cellpadding="4">
<tr><td colspan="2"><i style="color:#888;">Drawing shapes</i></td></tr>
<tr><td><b>Left-drag</b></td><td>Draw a box, rotated box, ellipse or line, wherever it
starts</td></tr>
<tr><td><b>Click</b></td><td>Place a keypoint, or a polygon or cuboid point</td></tr>
<tr><td><b>Double-click / Return / Enter</b></td><td>Close the polygon (3 points or more)</td></tr>
<tr><td><b>Escape</b></td><td>Discard the points placed so far; during a box drag it clears the
selection and the release still ends the box (tiny boxes under 4 px are dropped)</td></tr>
<tr><td colspan="2"><i style="color:#888;">Editing</i></td></tr>
<tr><td><b>Delete / Backspace</b></td><td>Delete the selected annotation (all after
Ctrl+A)</td></tr>
<tr><td><b>Ctrl+Z</b></td><td>Undo (last 10 changes of the image)</td></tr>
<tr><td><b>Ctrl+Shift+Z / Ctrl+Y</b></td><td>Redo</td></tr>
<tr><td><b>Ctrl+S</b> (also Ctrl+M, Ctrl+Escape)</td><td>Write the image's annotation file
now</td></tr>
<tr><td colspan="2"><i style="color:#888;">Selection and clipboard</i></td></tr>
<tr><td><b>Click</b></td><td>Select the smallest shape under the pointer</td></tr>
<tr><td><b>Escape</b></td><td>Clear the selection</td></tr>
<tr><td><b>Ctrl+A</b></td><td>Select all; dragging one then moves them all</td></tr>
<tr><td><b>Ctrl+C</b></td><td>Copy the selected annotation (or all)</td></tr>
<tr><td><b>Ctrl+V</b></td><td>Paste into the shown image at the same position</td></tr>
<tr><td colspan="2"><i style="color:#888;">Moving the selected annotation</i></td></tr>
<tr><td><b>Drag</b></td><td>Move it; drag a handle to resize or move a point; drag the round
handle to turn it</td></tr>
<tr><td><b>Arrow keys</b></td><td>Move it by 1 pixel</td></tr>
<tr><td><b>Shift+Arrow keys</b></td><td>Move it by 10 pixels</td></tr>
<tr><td><b>O</b></td><td>Mark the selected keypoint occluded, or visible again</td></tr>
<tr><td><b>Shift while turning</b></td><td>Turn in steps of 15 degrees</td></tr>
<tr><td colspan="2"><i style="color:#888;">Image navigation (no annotation selected)</i></td></tr>
<tr><td><b>Right / D / Page Down</b></td><td>Next image</td></tr>
<tr><td><b>Left / A / Page Up</b></td><td>Previous image</td></tr>
<tr><td><b>U</b></td><td>Next image without shapes</td></tr>
<tr><td><b>Shift+V</b></td><td>Next image not verified</td></tr>
<tr><td><b>V</b></td><td>Step the image's review status: to do, done, verified, needs
review</td></tr>
<tr><td colspan="2"><i style="color:#888;">Shape kind and label</i></td></tr>
<tr><td><b>B / P / L / K</b></td><td>Bounding box, polygon, line, keypoint</td></tr>
<tr><td><b>R / C / E</b></td><td>Rotated box, cuboid, ellipse</td></tr>
<tr><td><b>1 to 9</b></td><td>The first to ninth label of the list</td></tr>
<tr><td colspan="2"><i style="color:#888;">Zoom and pan</i></td></tr>
<tr><td><b>+ / =</b></td><td>Zoom in</td></tr>
<tr><td><b>-</b></td><td>Zoom out</td></tr>
<tr><td><b>F</b></td><td>Fit the image to the window</td></tr>
<tr><td><b>Mouse wheel</b></td><td>Zoom around the pointer</td></tr>
<tr><td><b>Space + left-drag</b></td><td>Pan</td></tr>
<tr><td><b>Right-drag on empty area</b></td><td>Pan</td></tr>
<tr><td colspan="2"><i style="color:#888;">Window</i></td></tr>
<tr><td><b>F1</b></td><td>Open this guide</td></tr>
<tr><td><b>Escape</b></td><td>Close this guide</td></tr>
<tr><td><b>Ctrl+Q</b></td><td>Quit (every change is already saved)</td></tr>
<tr><td colspan="2"><i style="color:#888;">Pre-labelling</i></td></tr>
<tr><td><b>Ctrl+I</b></td><td>Pre-label the shown image</td></tr>
<tr><td><b>Click a proposal, Enter / Delete</b></td><td>Accept it as a shape / reject
it</td></tr>
<tr><td colspan="2"><i style="color:#888;">Context menus</i></td></tr>
<tr><td><b>Right-click a shape</b></td><td>Change its label; a keypoint's menu also marks it
occluded</td></tr>
<tr><td><b>Right-click an Annotations row</b></td><td>Change that shape's label; a keypoint's
menu also marks it occluded</td></tr>
<tr><td colspan="2"><i style="color:#888;">Frame viewer (Extract Video Frames)</i></td></tr>
<tr><td><b>Left / Right</b></td><td>One frame back or forward</td></tr>
<tr><td><b>Shift+Left / Shift+Right</b></td><td>One second back or forward</td></tr>
<tr><td><b>Escape</b></td><td>Close the viewer</td></tr>
</table>

<hr style="border-color:#444;">
<p align="center">For updates, bug reports, feature requests and questions visit<br>
<a href="@PRODUCT_URL@" style="color:#4db8ff; font-size:15px;">@PRODUCT_ADDRESS@</a></p>
</body>
)html";

} // namespace

// The product URL in the short form shown to the reader: host and path joined, so the scheme, a
// port, a query and a fragment all drop out. It is meant for display and cannot serve as a link
// target, since without its scheme it would read as a relative reference. A path of a single slash
// stays, leaving the text ending in that slash. userGuideHtml puts the result between the tags of
// the closing link, while the full URL goes into the link's href.
QString productAddress()
{
    // QUrl does the splitting, so no code here has to search for "://" or count slashes. The
    // constant needs its scheme for this: without one QUrl takes the leading name as part of the
    // path and host() is empty. fromLatin1 turns each byte into one character, so the constant
    // should stay plain ASCII, with anything else percent-encoded.
    const QUrl url(QString::fromLatin1(kProductUrl));
    return url.host() + url.path();
}

// Builds the finished guide anew on each call: the constant is decoded into a local string, the
// placeholders are replaced there, and the constant itself stays untouched. QString::replace
// changes every occurrence, so the guide may repeat a placeholder, but it does nothing when there
// is no match, so a misspelt one would reach the reader as it stands. Neither placeholder contains
// the other, so the two replacements don't interfere. Both values go in without HTML escaping,
// which means the URL must be fit to stand inside a double-quoted attribute and as text.
QString userGuideHtml()
{
    // UTF-8 matters here, unlike for the ASCII placeholders below: most special characters in the
    // guide are entities such as &mdash;, but a few, like the ellipsis in "Export Training
    // Dataset…", are typed directly. That character is three bytes in UTF-8, and fromLatin1 would
    // show it as three wrong ones. The source therefore has to be saved and compiled as UTF-8. The
    // decoding stops at the literal's terminating zero, so the text must not hold a zero byte, and
    // the raw string ends at the first )html" in it.
    QString html = QString::fromUtf8(kUserGuideHtml);
    html.replace(QLatin1String("@PRODUCT_URL@"), QString::fromLatin1(kProductUrl));
    html.replace(QLatin1String("@PRODUCT_ADDRESS@"), productAddress());
    return html;
}
