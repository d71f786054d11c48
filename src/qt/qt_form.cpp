#include "qt/qt_form.h"

#include <QAbstractListModel>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <limits>
#include <utility>
#include <vector>

#include <algorithm>

#include "events/events.h"
#include "window/display.h"
#include "window/icon.h"

namespace qt {
namespace {

QString qstring(std::u16string_view text) { return QStringView(text).toString(); }

// The lines of the list box and the choices of a combo box: each item's own text, kept once,
// all of them one after another in one buffer (two bytes a character and eight a line, not a
// string object each). What a row shows is made from its text when the view asks for it, which
// it does only for the rows it paints.
class EntryLines : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(ends_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= ends_.size()) return {};
    const std::u16string_view own = line(static_cast<std::size_t>(index.row()));
    // An editable combo box reads its choices in the edit role: a picked choice puts what it
    // shows in the box, and Enter finds a typed text among what the choices show.
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    return window::shows_as_itself(own) ? qstring(own) : qstring(window::display_text(own));
  }

  std::size_t size() const { return ends_.size(); }
  std::u16string_view line(std::size_t row) const {
    const std::size_t start = row == 0 ? 0 : ends_[row - 1];
    return std::u16string_view(text_).substr(start, ends_[row] - start);
  }

  // The list becomes `items`. A list of the same length keeps its rows and tells the view only
  // of those that differ (a write-back strikes a day from a row or two of thousands); another
  // length is filled anew.
  void set(const std::vector<std::u16string>& items) {
    if (items.size() == ends_.size()) {
      std::size_t first = items.size();
      std::size_t last = 0;
      for (std::size_t row = 0; row < items.size(); ++row) {
        if (items[row] == line(row)) continue;
        first = std::min(first, row);
        last = row;
      }
      if (first == items.size()) return;
      fill(items);
      emit dataChanged(index(static_cast<int>(first)), index(static_cast<int>(last)));
      return;
    }
    beginResetModel();
    fill(items);
    endResetModel();
  }
  void append(std::u16string_view added) {
    const auto row = static_cast<int>(ends_.size());
    beginInsertRows(QModelIndex(), row, row);
    text_ += added;
    ends_.push_back(text_.size());
    endInsertRows();
  }
  void remove(int row) {
    beginRemoveRows(QModelIndex(), row, row);
    const auto at = static_cast<std::size_t>(row);
    const std::size_t length = line(at).size();
    text_.erase(ends_[at] - length, length);
    ends_.erase(ends_.begin() + row);
    for (auto end = ends_.begin() + row; end != ends_.end(); ++end) *end -= length;
    endRemoveRows();
  }

 private:
  void fill(const std::vector<std::u16string>& items) {
    std::size_t units = 0;
    for (const auto& item : items) units += item.size();
    std::u16string text;
    text.reserve(units);
    std::vector<std::size_t> ends;
    ends.reserve(items.size());
    for (const auto& item : items) {
      text += item;
      ends.push_back(text.size());
    }
    text_ = std::move(text);
    ends_ = std::move(ends);
  }

  std::u16string text_;            // every line, one after another
  std::vector<std::size_t> ends_;  // where each line ends in text_
};

// A command button that Enter and the keypad's Enter press while it has the focus, as Space
// does. No button is ever the window's default: Enter anywhere else presses nothing.
class CommandButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      if (!event->isAutoRepeat()) click();
      event->accept();
      return;
    }
    QPushButton::keyPressEvent(event);
  }
};

// The entry list. A row can be current (the focus cue shows the keyboard's place) while none is
// selected, as after 削除: Down then selects that row itself rather than the one below it, so
// the row that took the deleted one's place is the next one chosen.
class EntryListView : public QListView {
 public:
  using QListView::QListView;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const QModelIndex place = currentIndex();
    if (event->key() == Qt::Key_Down && event->modifiers() == Qt::NoModifier && place.isValid() &&
        !selectionModel()->isSelected(place) && selectionModel()->selectedIndexes().isEmpty()) {
      selectionModel()->setCurrentIndex(place, QItemSelectionModel::ClearAndSelect);
      event->accept();
      return;
    }
    QListView::keyPressEvent(event);
  }
};

// The lines of a list box or a combo box, or null for any other control.
EntryLines* lines_of(QObject* control) {
  QAbstractItemModel* model = nullptr;
  if (auto* list = qobject_cast<QListView*>(control)) model = list->model();
  if (auto* combo = qobject_cast<QComboBox*>(control)) model = combo->model();
  return dynamic_cast<EntryLines*>(model);
}

// The text a combo box holds, to be given back to it once its choices have changed (null for
// another control): a change of the choices never picks one.
QString typed_text(const QObject* control) {
  const auto* combo = qobject_cast<const QComboBox*>(control);
  return combo ? combo->currentText() : QString();
}

void keep_typed_text(QObject* control, const QString& typed) {
  if (auto* combo = qobject_cast<QComboBox*>(control)) {
    combo->setCurrentIndex(-1);
    combo->setEditText(typed);
  }
}

QIcon make_icon() {
  const window::Icon& icon = window::app_icon();
  QImage image(window::icon_size, window::icon_size, QImage::Format_Indexed8);
  QList<QRgb> colours;
  for (const window::Rgb& c : icon.palette) colours << qRgb(c.red, c.green, c.blue);
  colours[0] = qRgba(0, 0, 0, 0);  // index 0 is never drawn: it is the transparent background
  image.setColorTable(colours);
  for (int y = 0; y < window::icon_size; ++y) {
    for (int x = 0; x < window::icon_size; ++x) {
      const auto at = static_cast<std::size_t>(y * window::icon_size + x);
      image.setPixel(x, y, icon.opaque[at] ? icon.pixels[at] : 0u);
    }
  }
  return QIcon(QPixmap::fromImage(image));
}

// A long path has few blanks to break at: it is broken after a separator or a blank wherever the
// next piece would not fit on the line. A zero-width space after each separator would let the
// label do this itself, but no Japanese font here has one, and Qt would load a whole fallback
// font for it.
QString breakable_path(const QString& text, const QFontMetrics& metrics, int width) {
  const auto ends_piece = [](QChar c) {
    return c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(' ');
  };
  QString shown;
  QString line;
  qsizetype start = 0;
  while (start < text.size()) {
    qsizetype end = start;
    while (end < text.size() && !ends_piece(text[end])) ++end;
    if (end < text.size()) ++end;  // the separator or blank ends its line
    const QString piece = text.mid(start, end - start);
    if (!line.isEmpty() && metrics.horizontalAdvance(line + piece) > width) {
      shown += line;
      shown += QLatin1Char('\n');
      line.clear();
    }
    line += piece;
    start = end;
  }
  return shown + line;
}

}  // namespace

QStringList qt_name_filters(std::u16string_view filter) {
  const QStringList parts = qstring(filter).split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    // "*.*" means every file, also a name without a dot, which Qt's own "*.*" leaves out.
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& pattern : patterns) {
      pattern = pattern.trimmed();
      if (pattern == QStringLiteral("*.*")) pattern = QStringLiteral("*");
    }
    filters << QStringLiteral("%1 (%2)").arg(parts[i], patterns.join(QLatin1Char(' ')));
  }
  return filters;
}

QtForm::QtForm(storage::FileSystem& files, window::Clock& clock, window::Player& player,
               FileDialog file_dialog, QWidget* parent)
    : QWidget(parent),
      files_(files),
      clock_(clock),
      player_(player),
      file_dialog_(std::move(file_dialog)) {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    dpi_ = screen->logicalDotsPerInch();
  }
  build();
  events::load(*this, shared_, files_, clock_);
  arm_timer();
}

QtForm::~QtForm() = default;

int QtForm::pixels(int twips) const { return window::twips_to_pixels(twips, dpi_); }

void QtForm::build() {
  const window::FormSpec& layout = window::form_spec();
  setObjectName(QString::fromLatin1(layout.name));
  setWindowTitle(qstring(layout.caption));
  setWindowIcon(make_icon());
  setFixedSize(pixels(layout.client_width), pixels(layout.client_height));

  QWidget* previous_focusable = nullptr;
  for (const window::ControlSpec& c : window::control_specs()) {
    QWidget* parent_widget = c.container == window::Control::Form1
                                 ? this
                                 : qobject_cast<QWidget*>(controls_.at(c.container));
    QObject* object = nullptr;
    QWidget* widget = nullptr;
    switch (c.kind) {
      case window::Kind::list_box: {
        // The lines live in a list of strings, not in an item object each: a few tens of bytes
        // an entry rather than hundreds.
        auto* list = new EntryListView(parent_widget);
        list->setModel(new EntryLines(list));
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Every row is measured as the first: a list of thousands of entries, or one of an
        // absurd length, costs one measurement.
        list->setUniformItemSizes(true);
        widget = list;
        break;
      }
      case window::Kind::label: {
        auto* label = new QLabel(qstring(c.caption), parent_widget);
        // A path such as "sounds/<b>bell</b>.wav" shows as it is, never as markup.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment((c.align == window::Align::centre ? Qt::AlignHCenter : Qt::AlignLeft) |
                            Qt::AlignTop);
        label->setWordWrap(c.wraps);
        if (c.text_colour) {
          QPalette palette = label->palette();
          palette.setColor(QPalette::WindowText,
                           QColor(c.text_colour->red, c.text_colour->green, c.text_colour->blue));
          label->setPalette(palette);
        }
        widget = label;
        break;
      }
      case window::Kind::button: {
        auto* button = new CommandButton(qstring(c.caption), parent_widget);
        button->setAutoDefault(false);
        button->setDefault(false);
        connect(button, &QPushButton::clicked, this, [this, id = c.id] {
          events::click(id, *this, shared_, files_, clock_, player_);
          // An event may move the aim of the tick that reads the next minute (START does).
          arm_timer();
        });
        widget = button;
        break;
      }
      case window::Kind::combo_box: {
        auto* combo = new QComboBox(parent_widget);
        combo->setModel(new EntryLines(combo));
        combo->setEditable(true);
        // Enter in the text field must not add what was typed to the choices.
        combo->setInsertPolicy(QComboBox::NoInsert);
        // The box keeps exactly what was typed: no completion from the choices (which would
        // also change the case), and no limit that would cut a long text.
        combo->setCompleter(nullptr);
        combo->lineEdit()->setMaxLength(std::numeric_limits<int>::max());
        widget = combo;
        break;
      }
      case window::Kind::frame: {
        auto* frame = new QGroupBox(qstring(c.caption), parent_widget);
        // A plain etched border through the middle of the title, as frames on the desktops
        // this window comes from look; the style's own border is barely visible.
        frame->setStyleSheet(QStringLiteral(
            "QGroupBox { border: 1px solid palette(mid); margin-top: 0.5em; }"
            "QGroupBox::title { subcontrol-origin: margin; left: 6px; padding: 0 2px; }"));
        widget = frame;
        break;
      }
      case window::Kind::option:
        widget = new QRadioButton(qstring(c.caption), parent_widget);
        break;
      case window::Kind::check_box:
        widget = new QCheckBox(qstring(c.caption), parent_widget);
        break;
      case window::Kind::timer: {
        timer_ = new QTimer(this);
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::PreciseTimer);
        connect(timer_, &QTimer::timeout, this, &QtForm::tick);
        object = timer_;
        break;
      }
      case window::Kind::file_dialog:
        object = new QObject(this);  // the dialog itself is made for each use
        break;
    }
    if (widget) {
      widget->setGeometry(pixels(c.left), pixels(c.top), pixels(c.width), pixels(c.height));
      if (c.checked) qobject_cast<QAbstractButton*>(widget)->setChecked(true);
      if (c.font) {
        QFont font(qstring(c.font->family));
        font.setPointSizeF(c.font->centipoints / 100.0);
        font.setWeight(c.font->weight >= 700 ? QFont::Bold : QFont::Normal);
        widget->setFont(font);
      }
      // A control whose caption does not say what it is gets a name of its own, and a box's
      // text field and list of choices are named as the box. A frame is named for its own
      // title: the toolkit would otherwise take the title of the frame around it. A label with
      // a name of its own offers what it shows as its description.
      if (!c.accessible_name.empty() || c.kind == window::Kind::frame) {
        const QString name = qstring(window::accessible_name(c));
        widget->setAccessibleName(name);
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
          combo->lineEdit()->setAccessibleName(name);
          combo->view()->setAccessibleName(name);
          // On Linux the toolkit reports an editable box's text as its name, once it holds one,
          // and leaves the name to a label that the box is the buddy of: a label the window
          // does not show keeps 時 and 分 for a screen reader whatever the boxes hold.
          auto* label = new QLabel(name, parent_widget);
          label->setObjectName(QString::fromLatin1(c.name) + QStringLiteral("_name"));
          label->setTextFormat(Qt::PlainText);
          label->setBuddy(combo);
          label->hide();
        }
      }
      if (c.kind == window::Kind::label || c.kind == window::Kind::frame) {
        widget->setFocusPolicy(Qt::NoFocus);
      } else {
        if (previous_focusable) QWidget::setTabOrder(previous_focusable, widget);
        previous_focusable = widget;
      }
      object = widget;
    }
    object->setObjectName(QString::fromLatin1(c.name));
    controls_[c.id] = object;
    captions_[c.id] = std::u16string(c.caption);
  }
}

QObject* QtForm::control(window::Control c) const { return controls_.at(c); }

std::u16string QtForm::text(window::Control c) const {
  if (auto* combo = qobject_cast<QComboBox*>(controls_.at(c))) {
    // A choice picked and left as it shows stands for the choice's own text.
    const QString typed = combo->currentText();
    const int picked = combo->currentIndex();
    if (picked >= 0 && combo->itemText(picked) == typed) {
      return window::picked_text(lines_of(combo)->line(static_cast<std::size_t>(picked)));
    }
    return typed.toStdU16String();
  }
  return captions_.at(c);
}

void QtForm::set_caption(window::Control c, std::u16string_view caption) {
  captions_[c] = std::u16string(caption);
  QObject* object = controls_.at(c);
  if (auto* label = qobject_cast<QLabel*>(object)) {
    // A label that carries data shows its display form.
    const QString shown_caption = qstring(window::display_text(caption));
    label->setText(window::spec_of(c).wraps ? breakable_path(shown_caption, label->fontMetrics(),
                                                             label->contentsRect().width())
                                            : shown_caption);
    if (!window::spec_of(c).accessible_name.empty()) label->setAccessibleDescription(shown_caption);
  } else if (auto* button = qobject_cast<QAbstractButton*>(object)) {
    button->setText(qstring(caption));
  } else if (auto* frame = qobject_cast<QGroupBox*>(object)) {
    frame->setTitle(qstring(caption));
  }
}

bool QtForm::is_checked(window::Control c) const {
  auto* button = qobject_cast<QAbstractButton*>(controls_.at(c));
  return button && button->isChecked();
}

void QtForm::add_item(window::Control c, std::u16string_view item) {
  QObject* object = controls_.at(c);
  const QString typed = typed_text(object);
  lines_of(object)->append(item);
  // Adding a choice must not pick it: the box keeps the text it had.
  keep_typed_text(object, typed);
}

void QtForm::set_items(window::Control c, const std::vector<std::u16string>& items) {
  QObject* object = controls_.at(c);
  const QString typed = typed_text(object);
  // Lines that are already shown are not made again.
  lines_of(object)->set(items);
  keep_typed_text(object, typed);
  if (auto* list = qobject_cast<QListView*>(object)) {
    // The list looks as after emptying and filling it: nothing chosen, no row current (the
    // view would select the current row on the next key), scrolled to the top.
    list->selectionModel()->clear();
    list->scrollToTop();
  }
}

std::vector<std::u16string> QtForm::items(window::Control c) const {
  const EntryLines& lines = *lines_of(controls_.at(c));
  std::vector<std::u16string> out;
  out.reserve(lines.size());
  for (std::size_t row = 0; row < lines.size(); ++row) out.emplace_back(lines.line(row));
  return out;
}

std::size_t QtForm::item_count(window::Control c) const {
  return lines_of(controls_.at(c))->size();
}

std::optional<std::size_t> QtForm::selected_index(window::Control c) const {
  auto* list = qobject_cast<QListView*>(controls_.at(c));
  if (!list) return std::nullopt;
  const QModelIndexList selected = list->selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return std::nullopt;
  return static_cast<std::size_t>(selected.front().row());
}

void QtForm::remove_item(window::Control c, std::size_t position) {
  QObject* object = controls_.at(c);
  EntryLines& lines = *lines_of(object);
  lines.remove(static_cast<int>(position));
  if (auto* list = qobject_cast<QListView*>(object)) {
    // Nothing the user did not choose may stay selected. The keyboard keeps its place: the row
    // that now stands where the deleted one stood (or the last row) is current, unselected.
    list->selectionModel()->clearSelection();
    const int place = std::min(static_cast<int>(position), lines.rowCount() - 1);
    list->selectionModel()->setCurrentIndex(place >= 0 ? lines.index(place) : QModelIndex(),
                                            QItemSelectionModel::NoUpdate);
  }
}

void QtForm::show_msg(std::u16string_view prompt) {
  if (tell_without_boxes_) {
    tell_without_boxes_(prompt);
    return;
  }
  QMessageBox box(this);
  box.setObjectName(QStringLiteral("msg_box"));
  box.setWindowTitle(qstring(window::msg_title));
  box.setTextFormat(Qt::PlainText);
  box.setText(qstring(prompt));
  box.setIcon(QMessageBox::NoIcon);
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();  // a nested event loop: the timer keeps ticking meanwhile
}

void QtForm::show_notice(std::u16string_view text) {
  if (text.empty()) {
    if (notice_) notice_->close();
    return;
  }
  if (!notice_) {
    notice_ = new QMessageBox(this);
    notice_->setObjectName(QStringLiteral("notice_box"));
    notice_->setAttribute(Qt::WA_DeleteOnClose);
    notice_->setWindowModality(Qt::NonModal);
    notice_->setWindowTitle(qstring(window::msg_title));
    notice_->setIcon(QMessageBox::NoIcon);
    notice_->setTextFormat(Qt::PlainText);
    notice_->setStandardButtons(QMessageBox::Ok);
  }
  notice_->setText(qstring(text));
  notice_->show();
}

std::u16string QtForm::open_file_dialog(std::u16string_view initial_name,
                                        std::u16string_view filter) {
  return file_dialog_(this, initial_name, filter);
}

std::u16string qt_file_dialog(QWidget* owner, std::u16string_view initial_name,
                              std::u16string_view filter) {
  QFileDialog dialog(owner);
  dialog.setObjectName(QStringLiteral("file_dialog"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // The choices are described as given ("*.wav", "*.*"), whatever pattern stands behind them.
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setNameFilters(qt_name_filters(filter));
  dialog.selectFile(qstring(initial_name));
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList chosen = dialog.selectedFiles();
  return chosen.isEmpty() ? std::u16string() : chosen.front().toStdU16String();
}

void QtForm::unload() { close(); }

void QtForm::closeEvent(QCloseEvent* event) {
  if (events::unload(*this, shared_, files_)) {
    event->ignore();
    return;
  }
  closed_ = true;
  timer_->stop();
  event->accept();
}

void QtForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!shown_once_) {
    shown_once_ = true;
    qobject_cast<QWidget*>(controls_.at(window::Control::on_List))->setFocus(Qt::OtherFocusReason);
  }
}

void QtForm::arm_timer() {
  if (!closed_) timer_->start(events::next_tick_in_ms(shared_, clock_.now()));
}

void QtForm::tick() {
  events::tick(*this, shared_, files_, clock_, player_);
  arm_timer();
}

}  // namespace qt
