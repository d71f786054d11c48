#include "qt/qt_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStringListModel>
#include <QTimer>

#include <malloc.h>

#include <algorithm>

#include "editing/editing.h"
#include "scheduler/scheduler.h"
#include "window/icon.h"
#include "window/startup.h"

namespace window::qt {
namespace {

QString qstring(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string u16(const QString& text) { return text.toStdU16String(); }

// The lines of a list box, or null for any other control.
QStringListModel* lines_of(QObject* control) {
  auto* list = qobject_cast<QListView*>(control);
  return list ? qobject_cast<QStringListModel*>(list->model()) : nullptr;
}

QIcon make_icon() {
  const Icon& icon = app_icon();
  QImage image(icon_size, icon_size, QImage::Format_Indexed8);
  QList<QRgb> colours;
  for (const Rgb& c : icon.palette) colours << qRgb(c.red, c.green, c.blue);
  colours[0] = qRgba(0, 0, 0, 0);  // index 0 is never drawn: it is the transparent background
  image.setColorTable(colours);
  for (int y = 0; y < icon_size; ++y) {
    for (int x = 0; x < icon_size; ++x) {
      const auto at = static_cast<std::size_t>(y * icon_size + x);
      image.setPixel(x, y, icon.opaque[at] ? icon.pixels[at] : 0u);
    }
  }
  return QIcon(QPixmap::fromImage(image));
}

// A long path has no blanks to break at; let the label break it after each separator.
QString breakable_path(const QString& text) {
  QString shown = text;
  shown.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
  shown.replace(QLatin1Char('\\'), QStringLiteral("\\\u200B"));
  return shown;
}

}  // namespace

QStringList qt_name_filters(std::u16string_view filter) {
  const QStringList parts = qstring(filter).split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    filters << QStringLiteral("%1 (%2)").arg(parts[i], parts[i + 1]);
  }
  return filters;
}

QtForm::QtForm(schedule::FileSystem& files, window::Clock& clock, window::Player& player,
               QWidget* parent)
    : QWidget(parent), files_(files), clock_(clock), player_(player) {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    dpi_ = screen->logicalDotsPerInch();
  }
  build();
  window::Form_Load(*this, shared_);
  arm_timer();
}

QtForm::~QtForm() = default;

int QtForm::pixels(int twips) const { return twips_to_pixels(twips, dpi_); }

void QtForm::build() {
  const FormSpec& layout = form_spec();
  setObjectName(
      QString::fromLatin1(layout.name.data(), static_cast<qsizetype>(layout.name.size())));
  setWindowTitle(qstring(layout.caption));
  setWindowIcon(make_icon());
  setFixedSize(pixels(layout.client_width), pixels(layout.client_height));

  QWidget* previous_focusable = nullptr;
  for (const ControlSpec& c : control_specs()) {
    QWidget* parent_widget =
        c.container == Control::Form1 ? this : qobject_cast<QWidget*>(controls_.at(c.container));
    QObject* object = nullptr;
    QWidget* widget = nullptr;
    switch (c.kind) {
      case Kind::list_box: {
        // The lines live in a list of strings, not in an item object each: a few tens of bytes
        // an entry rather than hundreds.
        auto* list = new QListView(parent_widget);
        list->setModel(new QStringListModel(list));
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list->setUniformItemSizes(true);
        widget = list;
        break;
      }
      case Kind::label: {
        auto* label = new QLabel(qstring(c.caption), parent_widget);
        label->setAlignment((c.align == Align::centre ? Qt::AlignHCenter : Qt::AlignLeft) |
                            Qt::AlignTop);
        label->setWordWrap(c.id == Control::Label2);
        if (c.text_colour) {
          QPalette palette = label->palette();
          palette.setColor(QPalette::WindowText,
                           QColor(c.text_colour->red, c.text_colour->green, c.text_colour->blue));
          label->setPalette(palette);
        }
        widget = label;
        break;
      }
      case Kind::button: {
        auto* button = new QPushButton(qstring(c.caption), parent_widget);
        button->setAutoDefault(false);
        button->setDefault(false);
        widget = button;
        break;
      }
      case Kind::combo_box: {
        auto* combo = new QComboBox(parent_widget);
        combo->setEditable(true);
        // Enter in the text field must not add what was typed to the choices.
        combo->setInsertPolicy(QComboBox::NoInsert);
        widget = combo;
        break;
      }
      case Kind::frame: {
        auto* frame = new QGroupBox(qstring(c.caption), parent_widget);
        // A plain etched border through the middle of the title, as frames on the desktops
        // this window comes from look; the style's own border is barely visible.
        frame->setStyleSheet(QStringLiteral(
            "QGroupBox { border: 1px solid palette(mid); margin-top: 0.5em; }"
            "QGroupBox::title { subcontrol-origin: margin; left: 6px; padding: 0 2px; }"));
        widget = frame;
        break;
      }
      case Kind::option: {
        auto* option = new QRadioButton(qstring(c.caption), parent_widget);
        option->setChecked(c.checked);
        widget = option;
        break;
      }
      case Kind::check_box: {
        auto* check = new QCheckBox(qstring(c.caption), parent_widget);
        check->setChecked(c.checked);
        widget = check;
        break;
      }
      case Kind::timer: {
        timer_ = new QTimer(this);
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::PreciseTimer);
        connect(timer_, &QTimer::timeout, this, &QtForm::tick);
        object = timer_;
        break;
      }
      case Kind::file_dialog:
        object = new QObject(this);  // the dialog itself is made for each use
        break;
    }
    if (widget) {
      widget->setGeometry(pixels(c.left), pixels(c.top), pixels(c.width), pixels(c.height));
      if (c.font) {
        QFont font(qstring(c.font->family));
        font.setPointSizeF(c.font->centipoints / 100.0);
        font.setWeight(c.font->weight >= 700 ? QFont::Bold : QFont::Normal);
        widget->setFont(font);
      }
      if (c.kind == Kind::label || c.kind == Kind::frame) {
        widget->setFocusPolicy(Qt::NoFocus);
      } else {
        if (previous_focusable) QWidget::setTabOrder(previous_focusable, widget);
        previous_focusable = widget;
      }
      object = widget;
    }
    object->setObjectName(
        QString::fromLatin1(c.name.data(), static_cast<qsizetype>(c.name.size())));
    controls_[c.id] = object;
    captions_[c.id] = std::u16string(c.caption);
  }

  auto on_click = [this](Control c, auto handler) {
    connect(qobject_cast<QPushButton*>(controls_.at(c)), &QPushButton::clicked, this, handler);
  };
  on_click(Control::save, [this] { editing::save_Click(*this, shared_); });
  on_click(Control::del, [this] { editing::del_Click(*this, shared_); });
  on_click(Control::str, [this] {
    scheduler::str_Click(*this, shared_);
    // Arming copies the whole list once to build the table; the copy's memory, freed in small
    // pieces between pieces still in use, goes back to the system rather than staying
    // resident for as long as the plan is armed.
    malloc_trim(0);
  });
  on_click(Control::Command2, [this] { editing::Command2_Click(*this, shared_); });
  on_click(Control::Command1, [this] { window::Command1_Click(*this); });
}

QObject* QtForm::control(Control c) const { return controls_.at(c); }

std::u16string QtForm::text(Control c) const {
  if (auto* combo = qobject_cast<QComboBox*>(controls_.at(c))) return u16(combo->currentText());
  return captions_.at(c);
}

void QtForm::set_caption(Control c, std::u16string_view caption) {
  captions_[c] = std::u16string(caption);
  QObject* object = controls_.at(c);
  if (auto* label = qobject_cast<QLabel*>(object)) {
    label->setText(c == Control::Label2 ? breakable_path(qstring(caption)) : qstring(caption));
  } else if (auto* button = qobject_cast<QAbstractButton*>(object)) {
    button->setText(qstring(caption));
  } else if (auto* frame = qobject_cast<QGroupBox*>(object)) {
    frame->setTitle(qstring(caption));
  }
}

bool QtForm::is_checked(Control c) const {
  auto* button = qobject_cast<QAbstractButton*>(controls_.at(c));
  return button && button->isChecked();
}

void QtForm::add_item(Control c, std::u16string_view item) {
  QObject* object = controls_.at(c);
  if (QStringListModel* lines = lines_of(object)) {
    const int row = lines->rowCount();
    lines->insertRows(row, 1);
    lines->setData(lines->index(row), qstring(item));
  } else if (auto* combo = qobject_cast<QComboBox*>(object)) {
    const QString typed = combo->currentText();
    combo->addItem(qstring(item));
    // Adding a choice must not pick it: the box keeps the text it had.
    combo->setCurrentIndex(-1);
    combo->setEditText(typed);
  }
}

namespace {

bool same_lines(const QStringList& shown, const std::vector<std::u16string>& items) {
  if (static_cast<std::size_t>(shown.size()) != items.size()) return false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const QString& line = shown[static_cast<qsizetype>(i)];
    if (static_cast<std::size_t>(line.size()) != items[i].size() ||
        !std::equal(items[i].begin(), items[i].end(), line.utf16())) {
      return false;
    }
  }
  return true;
}

}  // namespace

void QtForm::set_items(Control c, const std::vector<std::u16string>& items) {
  QObject* object = controls_.at(c);
  if (QStringListModel* lines = lines_of(object)) {
    // The list looks as after emptying and filling it: nothing chosen, scrolled to the top.
    // Lines that are already shown are not made again.
    auto* list = qobject_cast<QListView*>(object);
    if (same_lines(lines->stringList(), items)) {
      list->clearSelection();
      list->setCurrentIndex(QModelIndex());
      list->scrollToTop();
      return;
    }
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(items.size()));
    for (const auto& item : items) texts << qstring(item);
    lines->setStringList(texts);
    list->scrollToTop();
    return;
  }
  QStringList texts;
  texts.reserve(static_cast<qsizetype>(items.size()));
  for (const auto& item : items) texts << qstring(item);
  if (auto* combo = qobject_cast<QComboBox*>(object)) {
    const QString typed = combo->currentText();
    combo->clear();
    combo->addItems(texts);
    combo->setCurrentIndex(-1);
    combo->setEditText(typed);
  }
}

std::vector<std::u16string> QtForm::items(Control c) const {
  std::vector<std::u16string> out;
  QObject* object = controls_.at(c);
  if (const QStringListModel* lines = lines_of(object)) {
    const QStringList shown = lines->stringList();
    out.reserve(static_cast<std::size_t>(shown.size()));
    for (const QString& line : shown) out.push_back(u16(line));
  } else if (auto* combo = qobject_cast<QComboBox*>(object)) {
    for (int i = 0; i < combo->count(); ++i) out.push_back(u16(combo->itemText(i)));
  }
  return out;
}

void QtForm::for_each_item(Control c, const std::function<void(std::u16string_view)>& each) const {
  if (const QStringListModel* lines = lines_of(controls_.at(c))) {
    const QStringList shown = lines->stringList();  // shares the strings, copies none
    for (const QString& line : shown) {
      each(std::u16string_view(reinterpret_cast<const char16_t*>(line.utf16()),
                               static_cast<std::size_t>(line.size())));
    }
    return;
  }
  Form::for_each_item(c, each);
}

std::size_t QtForm::item_count(Control c) const {
  QObject* object = controls_.at(c);
  if (const QStringListModel* lines = lines_of(object))
    return static_cast<std::size_t>(lines->rowCount());
  if (auto* combo = qobject_cast<QComboBox*>(object))
    return static_cast<std::size_t>(combo->count());
  return 0;
}

std::optional<std::size_t> QtForm::selected_index(Control c) const {
  auto* list = qobject_cast<QListView*>(controls_.at(c));
  if (!list) return std::nullopt;
  const QModelIndexList selected = list->selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return std::nullopt;
  return static_cast<std::size_t>(selected.front().row());
}

void QtForm::remove_item(Control c, std::size_t position) {
  QObject* object = controls_.at(c);
  if (QStringListModel* lines = lines_of(object)) {
    lines->removeRows(static_cast<int>(position), 1);
  } else if (auto* combo = qobject_cast<QComboBox*>(object)) {
    combo->removeItem(static_cast<int>(position));
  }
}

void QtForm::show_msg(std::u16string_view prompt) {
  QMessageBox box(this);
  box.setObjectName(QStringLiteral("msg_box"));
  box.setWindowTitle(qstring(msg_title));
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
    notice_->setWindowTitle(qstring(msg_title));
    notice_->setIcon(QMessageBox::NoIcon);
    notice_->setStandardButtons(QMessageBox::Ok);
  }
  notice_->setText(qstring(text));
  notice_->show();
}

std::u16string QtForm::open_file_dialog(std::u16string_view initial_name,
                                        std::u16string_view filter) {
  if (file_dialog_) return file_dialog_(initial_name, filter);
  QFileDialog dialog(this);
  dialog.setObjectName(QStringLiteral("file_dialog"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilters(qt_name_filters(filter));
  dialog.selectFile(qstring(initial_name));
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList chosen = dialog.selectedFiles();
  return chosen.isEmpty() ? std::u16string() : u16(chosen.front());
}

void QtForm::play(const std::u16string& path) { player_.play(path); }

void QtForm::unload() { close(); }

void QtForm::closeEvent(QCloseEvent* event) {
  if (window::Form_Unload(*this)) {
    event->ignore();
    return;
  }
  timer_->stop();
  event->accept();
}

void QtForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!shown_once_) {
    shown_once_ = true;
    qobject_cast<QWidget*>(controls_.at(Control::on_List))->setFocus(Qt::OtherFocusReason);
  }
}

void QtForm::arm_timer() {
  // Fire just after the next wall-clock second begins, so each tick reads a new second.
  const int ms = clock_.now().millisecond;
  timer_->start(1000 - ms + tick_offset_ms);
}

void QtForm::tick() {
  scheduler::Timer1_Timer(*this, shared_);
  arm_timer();
}

}  // namespace window::qt
