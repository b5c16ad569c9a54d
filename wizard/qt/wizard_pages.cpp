/*
 * Builds each wizard page's Qt widgets and ties them to the page's logic object. Every builder
 * follows the same order: it makes the widgets inside `window.frame()`, lays them out, chains
 * their Tab order and then the window's buttons after the last one, and wraps them with
 * `window.own<...>` into the controls the logic takes. It then installs the logic with `setLogic`,
 * connects widget signals to its methods, calls `load()`, and sets the first focus. The lambdas
 * capture the logic by reference and use the window as their context, so they live only as long as
 * the window that owns that logic. `buildPage` picks the builder for a `PageId`.
 */
#include "wizard/qt/wizard_pages.h"

#include "wizard/frame_pages.h"
#include "wizard/script_options_catalogue.h"
#include "wizard/script_options_page.h"
#include "wizard/server_files_page.h"
#include "wizard/server_paths_page.h"
#include "wizard/site_information_page.h"
#include "wizard/sitebot_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace wizard::qt {
namespace {

// A section's folder box: room for a path such as /srv/ftp/section/subsection; a longer one shows its
// end and is whole in the tooltip.
constexpr int kPathBoxWidth = 300;

// A `maxLength` of zero or less leaves Qt's own limit on the box.
QLineEdit* lineEdit(QWidget* parent, const char* name, int maxLength = 0) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(name);
  if (maxLength > 0) box->setMaxLength(maxLength);
  return box;
}

// A box for a path that is picked with the browse button beside it.
PathBox* pathBox(QWidget* parent, const QString& name) {
  // Read-only: the administrator cannot type into it, but it still takes the focus and its text
  // can be selected and copied; code sets the text.
  auto* box = new PathBox(parent);
  box->setObjectName(name);
  box->setReadOnly(true);
  return box;
}

// `setAutoDefault(false)` keeps a focused browse button from becoming the button that Enter
// presses in a dialog. The fixed width of 32 is room for its "..." caption.
QPushButton* browseButton(QWidget* parent, const QString& name) {
  auto* button = new QPushButton("...", parent);
  button->setObjectName(name);
  button->setAutoDefault(false);
  button->setFixedWidth(32);
  return button;
}

QCheckBox* checkBox(QWidget* parent, const char* name, const char* caption, bool checked) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(name);
  box->setChecked(checked);
  return box;
}

// Without a name the label is left unnamed, so `findChild` by name cannot reach it.
QLabel* label(QWidget* parent, const QString& caption, const QString& name = {}) {
  auto* shown = new QLabel(caption, parent);
  if (!name.isEmpty()) shown->setObjectName(name);
  return shown;
}

// The Tab key goes from each widget to the next one of the list.
void chainTabOrder(std::initializer_list<QWidget*> order) {
  // Each neighbouring pair is linked: for {a, b, c} this gives a→b and b→c. A list of fewer than
  // two widgets links nothing.
  for (auto at = order.begin(); at + 1 < order.end(); ++at) QWidget::setTabOrder(*at, *(at + 1));
}

// A number box that takes the digits of `range`, beeping at every other key.
void digitsOnly(QLineEdit* box, WizardSession& session, DigitRange range) {
  // The first check runs on each key and the second on the whole text. `session` is captured by
  // reference, so it must outlive the box.
  filterDigits(
      box,
      [&session, range](char key) {
        if (acceptsKey(range, key)) return true;
        session.dialogs().beep();
        return false;
      },
      [range](const std::string& whole) { return acceptsText(range, whole); });
}

// When `button`, pressed while it has the focus, disables itself, Qt hands the focus to the next
// control in Tab order; it goes to `next` instead.
void focusAfterPress(QPushButton* button, QWidget* next) {
  // The flag is shared by both lambdas. By the time `clicked` arrives, the button may already have
  // disabled itself and Qt may have moved the focus on, so `hasFocus()` is read at `pressed`,
  // before that happens.
  auto hadFocus = std::make_shared<bool>(false);
  QObject::connect(button, &QPushButton::pressed, button, [button, hadFocus] { *hadFocus = button->hasFocus(); });
  QObject::connect(button, &QPushButton::clicked, next, [button, next, hadFocus] {
    // Only a press that started on the focused button and left it disabled moves the focus. A
    // click that never focused the button leaves the focus where it is.
    if (*hadFocus && !button->isEnabled()) next->setFocus(Qt::TabFocusReason);
  });
}

// ---- frmStep1_1

void buildServerChoice(PageWindow& window, WizardSession& session) {
  auto* layout = new QVBoxLayout(window.frame());
  auto* raiden = new QRadioButton(qtText(kRaidenChoiceCaption), window.frame());
  raiden->setObjectName("optRaidenFTPD");
  auto* g6 = new QRadioButton(qtText(kG6ChoiceCaption), window.frame());
  g6->setObjectName("optBPFTPD");
  layout->addWidget(raiden);
  layout->addWidget(g6);
  layout->addStretch(1);
  chainTabOrder({raiden, g6});
  window.chainButtonsAfter(g6);
  // `setLogic` returns the logic object the window now owns. The lambdas below hold references to
  // it, which stay valid because `&window` is their context and cuts them when the window goes.
  auto& page = window.setLogic(std::make_unique<ServerChoicePage>(session, window.nextControl(), window.status()));
  // `clicked`, not `toggled`: Qt emits it for the administrator's clicks and key presses, not when
  // code calls `setChecked`, for example while the page loads.
  QObject::connect(raiden, &QRadioButton::clicked, &window, [&page] { page.chooseServer(kRaidenFtpd); });
  QObject::connect(g6, &QRadioButton::clicked, &window, [&page] { page.chooseServer(kG6FtpServer); });
  // Runs after the connections are made, with the logic already installed.
  page.load();
  raiden->setFocus();
}

// ---- frmStep1_2_1, frmStep1_2_2

void buildServerFiles(PageWindow& window, WizardSession& session) {
  auto* grid = new QGridLayout(window.frame());
  std::vector<TextControl*> paths;
  std::vector<QLineEdit*> boxes;
  std::vector<QPushButton*> browses;
  int row = 0;
  // The rows depend on `window.page()`, so the Raiden and G6 file pages share this builder. Each
  // file row takes two grid rows: its caption at `row*2` across both columns, and the box and
  // button at `row*2+1`. For example, the third row (row 2) uses grid rows 4 and 5.
  for (const auto& fileRow : serverFileRows(window.page())) {
    grid->addWidget(label(window.frame(), qtText(fileRow.label)), row * 2, 0, 1, 2);
    auto* box = pathBox(window.frame(), qtText(fileRow.textBox));
    box->setMinimumWidth(360);
    auto* browse = browseButton(window.frame(), qtText(fileRow.browseButton));
    grid->addWidget(box, row * 2 + 1, 0);
    grid->addWidget(browse, row * 2 + 1, 1);
    // The box is paired with its browse button. Index i of `paths`, `boxes` and `browses` is the
    // same file, which `browse(i)` relies on.
    paths.push_back(&window.own<QtText>(box, browse));
    boxes.push_back(box);
    browses.push_back(browse);
    ++row;
  }
  // With two file rows, row is 2 and grid row 4 stretches, keeping the rows at the top.
  grid->setRowStretch(row * 2, 1);
  // The page's buttons come after the last browse button in Tab order.
  window.chainButtonsAfter(browses.back());
  auto& page = window.setLogic(
      std::make_unique<ServerFilesPage>(session, window.page(), paths, window.nextControl(), window.status()));
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    QObject::connect(boxes[i], &QLineEdit::textChanged, &window, [&page] { page.checkFiles(); });
    // `i` is captured by value, so each button asks for its own file.
    QObject::connect(browses[i], &QPushButton::clicked, &window, [&page, i] { page.browse(i); });
  }
  page.load();
  browses.front()->setFocus();
}

// ---- frmStep2_1

void buildSiteInformation(PageWindow& window, WizardSession& session) {
  auto* grid = new QGridLayout(window.frame());
  // Both names share the same length limit, and any change in either runs the same field check.
  auto* name = lineEdit(window.frame(), "txtSiteName", kSiteNameLength);
  auto* fullName = lineEdit(window.frame(), "txtSiteFullName", kSiteNameLength);
  auto* nfo = pathBox(window.frame(), "txtPathNFO");
  auto* browse = browseButton(window.frame(), "cmdBrowseNFO");
  grid->addWidget(label(window.frame(), "Site name"), 0, 0);
  grid->addWidget(name, 0, 1, 1, 2);
  grid->addWidget(label(window.frame(), "Site full name"), 1, 0);
  grid->addWidget(fullName, 1, 1, 1, 2);
  grid->addWidget(label(window.frame(), "Site NFO (leave blank if none)"), 2, 0);
  grid->addWidget(nfo, 2, 1);
  grid->addWidget(browse, 2, 2);
  // Only column 1 stretches, so the boxes widen with the page while the browse button stays at its
  // fixed width.
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(3, 1);
  chainTabOrder({name, fullName, nfo, browse});
  window.chainButtonsAfter(browse);
  auto& page = window.setLogic(std::make_unique<SiteInformationPage>(
      session, window.own<QtText>(name), window.own<QtText>(fullName), window.own<QtText>(nfo, browse),
      window.nextControl(), window.status()));
  QObject::connect(name, &QLineEdit::textChanged, &window, [&page] { page.checkSiteFields(); });
  QObject::connect(fullName, &QLineEdit::textChanged, &window, [&page] { page.checkSiteFields(); });
  QObject::connect(browse, &QPushButton::clicked, &window, [&page] { page.browseNfo(); });
  page.load();
  name->setFocus();
}

// ---- frmStep2_2

void buildSitebot(PageWindow& window, WizardSession& session) {
  QWidget* frame = window.frame();
  auto* grid = new QGridLayout(frame);
  auto* enable = checkBox(frame, "chkEnableSitebot", "Enable SiteBot", true);
  auto* host = lineEdit(frame, "txtEggHost");
  auto* port = lineEdit(frame, "txtEggPort", kPortLength);
  auto* login = lineEdit(frame, "txtEggLogin", kLoginLength);
  auto* password = lineEdit(frame, "txtEggPass", kPasswordLength);
  password->setEchoMode(QLineEdit::Password);
  password->setStyleSheet("lineedit-password-character: 42");  // every character shown as "*"
  auto* channel = lineEdit(frame, "txtChannel");
  auto* newRacer = checkBox(frame, "chkNewRacer", "Announce New Racer", true);
  auto* fullRace = checkBox(frame, "chkFullRace", "Announce Full Race", true);
  auto* halfway = checkBox(frame, "chkHalfway", "Announce Halfway", true);
  auto* limit = lineEdit(frame, "txtHalfwayLimit", kHalfwayLimitLength);
  // The text the limit box starts with, before the logic loads the page.
  limit->setText("6");
  // Only the port and the halfway limit are number boxes. Each refuses keys outside its digit
  // range, with a beep.
  digitsOnly(port, session, kPortDigits);
  digitsOnly(limit, session, kHalfwayLimitDigits);

  // Labels sit in the grid row above their boxes. The halfway limit's caption is at row 8 and its
  // box at row 9 in column 1, beside Full Race and Halfway.
  grid->addWidget(enable, 0, 0, 1, 2);
  grid->addWidget(label(frame, "Eggdrop Host"), 1, 0);
  grid->addWidget(label(frame, "Eggdrop Port"), 1, 1);
  grid->addWidget(host, 2, 0);
  grid->addWidget(port, 2, 1);
  grid->addWidget(label(frame, "Eggdrop Login"), 3, 0);
  grid->addWidget(label(frame, "Eggdrop Password"), 3, 1);
  grid->addWidget(login, 4, 0);
  grid->addWidget(password, 4, 1);
  grid->addWidget(label(frame, "IRC Announce Channel"), 5, 0);
  grid->addWidget(channel, 6, 0);
  grid->addWidget(newRacer, 7, 0);
  grid->addWidget(fullRace, 8, 0);
  grid->addWidget(halfway, 9, 0);
  grid->addWidget(label(frame, "Halfway Limit"), 8, 1);
  grid->addWidget(limit, 9, 1);
  grid->setColumnStretch(0, 2);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(10, 1);
  chainTabOrder({enable, host, port, login, password, channel, newRacer, fullRace, halfway, limit});
  window.chainButtonsAfter(limit);

  // Aggregate initialisation: the order here must match the order of the fields in
  // `SitebotControls`.
  SitebotControls controls{window.own<QtCheck>(enable),   window.own<QtText>(host),
                           window.own<QtText>(port),      window.own<QtText>(login),
                           window.own<QtText>(password),  window.own<QtText>(channel),
                           window.own<QtCheck>(newRacer), window.own<QtCheck>(fullRace),
                           window.own<QtCheck>(halfway),  window.own<QtText>(limit)};
  auto& page = window.setLogic(std::make_unique<SitebotPage>(session, controls, window.nextControl(), window.status()));
  QObject::connect(enable, &QCheckBox::clicked, &window, [&page] { page.sitebotSwitchClicked(); });
  QObject::connect(halfway, &QCheckBox::clicked, &window, [&page] { page.halfwayClicked(); });
  // Each text box's change re-checks every sitebot field.
  for (auto* box : {host, port, login, password, channel, limit})
    QObject::connect(box, &QLineEdit::textChanged, &window, [&page] { page.checkSitebotFields(); });
  page.load();
  enable->setFocus();
}

// ---- frmStep2_3

void buildScriptOptions(PageWindow& window, WizardSession& session) {
  QWidget* frame = window.frame();
  auto* layout = new QHBoxLayout(frame);
  auto* list = new QListWidget(frame);
  list->setObjectName("lstOptions");
  list->setFixedWidth(150);
  layout->addWidget(list);
  auto* grid = new QGridLayout;
  layout->addLayout(grid, 1);

  // One set of labels serves every option. They are named Label1, Label2 and so on, and start with
  // no caption.
  std::array<QLabel*, kOptionLabelCount> labels{};
  for (int i = 0; i < kOptionLabelCount; ++i) labels[i] = label(frame, {}, QString("Label%1").arg(i + 1));
  // The labels are shared by every option: each holds room for the longest caption it ever shows,
  // so the page is laid out once for all of them and no caption is cut.
  std::array<int, kOptionLabelCount> widest{};
  // Label 0 also shows the option prompt, so its width counts as well.
  widest[0] = labels[0]->fontMetrics().horizontalAdvance(qtText(kOptionPrompt));
  for (const auto& row : optionCatalogue()) {
    // A slot at or beyond the label count has no label and is skipped. A negative slot becomes a
    // huge size_t through the cast and is skipped too.
    const auto at = static_cast<std::size_t>(row.slot);
    if (at < widest.size())
      widest[at] = std::max(widest[at], labels[at]->fontMetrics().horizontalAdvance(qtText(row.caption)));
  }
  for (int i = 0; i < kOptionLabelCount; ++i) labels[i]->setMinimumWidth(widest[i]);
  std::array<QCheckBox*, 3> checks{};
  // The temporary UTF-8 bytes live until the end of the statement, and `setObjectName` makes its
  // own string from them.
  for (int i = 0; i < 3; ++i) checks[i] = checkBox(frame, QString("chk%1").arg(i + 1).toUtf8().constData(), "", false);
  std::array<QComboBox*, 2> choices{};
  for (int i = 0; i < 2; ++i) {
    choices[i] = new QComboBox(frame);
    choices[i]->setObjectName(QString("cbo%1").arg(i + 1));
  }
  std::array<QLineEdit*, 3> texts{};
  for (int i = 0; i < 2; ++i) texts[i] = lineEdit(frame, QString("txt%1").arg(i + 1).toUtf8().constData());
  // Only the third text box is a PathBox, and only it is paired with the browse button below.
  texts[2] = new PathBox(frame);  // a path with the Request option, a text with the others
  texts[2]->setObjectName("txt3");
  auto* browse = browseButton(frame, "cmdBrowse");

  // Switches: the label at the left of its box; lists and values: the label above.
  for (int i = 0; i < 3; ++i) {
    // Rows 0–2 each hold a switch's label in column 0 and its box in column 1.
    grid->addWidget(labels[i], i, 0);
    grid->addWidget(checks[i], i, 1);
  }
  // Labels 3 and 4 sit above the two lists, spanning two columns.
  grid->addWidget(labels[3], 3, 0, 1, 2);
  grid->addWidget(choices[0], 4, 0, 1, 2);
  grid->addWidget(labels[4], 5, 0, 1, 2);
  grid->addWidget(choices[1], 6, 0, 1, 2);
  // Labels 5 and 6 sit side by side above the first two text boxes. Label 7 sits above the third
  // box, whose browse button is in column 2.
  grid->addWidget(labels[5], 7, 0);
  grid->addWidget(labels[6], 7, 1, 1, 2);
  grid->addWidget(texts[0], 8, 0);
  grid->addWidget(texts[1], 8, 1, 1, 2);
  grid->addWidget(labels[7], 9, 0, 1, 3);
  grid->addWidget(texts[2], 10, 0, 1, 2);
  grid->addWidget(browse, 10, 2);
  grid->setRowStretch(11, 1);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  chainTabOrder({list, checks[0], checks[1], checks[2], choices[0], choices[1], texts[0], texts[1], texts[2], browse});
  window.chainButtonsAfter(browse);

  // Aggregate initialisation in field order: list, labels (filled just below), switches, lists,
  // text boxes, browse button.
  OptionControls controls{window.own<QtListChoice>(list),
                          {},
                          {&window.own<QtCheck>(checks[0]), &window.own<QtCheck>(checks[1]),
                           &window.own<QtCheck>(checks[2])},
                          {&window.own<QtComboChoice>(choices[0]), &window.own<QtComboChoice>(choices[1])},
                          {&window.own<QtText>(texts[0]), &window.own<QtText>(texts[1]),
                           &window.own<QtText>(texts[2], browse)},
                          &window.own<QtButton>(browse)};
  for (int i = 0; i < kOptionLabelCount; ++i) controls.labels[i] = &window.own<QtLabel>(labels[i]);
  auto& page =
      window.setLogic(std::make_unique<ScriptOptionsPage>(session, controls, window.nextControl(), window.status()));

  // A choice goes through the choose cycle; when the option shown cannot be stored, the list goes
  // back to it.
  auto restoring = std::make_shared<bool>(false);
  // When `chooseOption` refuses, the list is set back to the option still shown. That
  // `setCurrentItem` emits `currentTextChanged` again, and `*restoring` makes that nested call
  // return at once. For example: "A" is shown, "B" is picked and refused, the list returns to "A",
  // and the signal for "A" is ignored.
  const auto choose = [&page, list, restoring](const QString& option) {
    if (*restoring) return;
    if (page.chooseOption(option.toStdString())) return;
    *restoring = true;
    // If the option shown is not found in the list, the list stays on the refused entry.
    const auto shown = list->findItems(QString::fromStdString(page.shownOption()), Qt::MatchExactly);
    if (!shown.isEmpty()) list->setCurrentItem(shown.front());
    *restoring = false;
  };
  QObject::connect(list, &QListWidget::currentTextChanged, &window, choose);
  // Clicking the entry that is already current changes no current text, so `currentTextChanged`
  // would not fire. This handler covers that case.
  QObject::connect(list, &QListWidget::itemClicked, &window, [&page, choose](QListWidgetItem* item) {
    // A click on the option already shown stores and shows it again.
    if (item->text().toStdString() == page.shownOption()) choose(item->text());
  });
  QObject::connect(checks[0], &QCheckBox::clicked, &window, [&page] { page.check1Clicked(); });
  QObject::connect(checks[1], &QCheckBox::clicked, &window, [&page] { page.check2Clicked(); });
  QObject::connect(browse, &QPushButton::clicked, &window, [&page] { page.browse(); });
  for (int i = 0; i < 3; ++i) {
    // The three text boxes map to `Text1` and the two slots after it, which relies on those slots
    // being consecutive in `OptionSlot`.
    const auto slot = static_cast<OptionSlot>(static_cast<int>(OptionSlot::Text1) + i);
    // Which keys and texts a box takes depends on the option shown, so each box asks the logic
    // about its own slot.
    filterDigits(
        texts[i], [&page, slot](char key) { return page.keyTyped(slot, key); },
        [&page, slot](const std::string& whole) { return page.takesText(slot, whole); });
  }
  page.load();
  // Not the list: a list that takes the focus makes its first entry current, which would show an option.
  window.button(kNext)->setFocus();
}

// ---- frmStep2_4

// The page's tree shown in a QTreeWidget, each item carrying its node's key.
class QtTree : public TreeDisplay {
 public:
  // The widget is not owned; it must outlive this object.
  explicit QtTree(QTreeWidget* widget) : widget_(widget) {}
  void showTree(const SectionTree& tree) override {
    // Rebuilding moves the current item: that is no choice of the administrator's.
    const QSignalBlocker quiet(widget_);
    widget_->clear();
    // Maps each node's key to its item, so a child can find its parent.
    std::map<std::string, QTreeWidgetItem*> items;
    for (const auto& node : tree.nodes()) {
      QTreeWidgetItem* item = nullptr;
      if (node.parentKey.empty()) {
        item = new QTreeWidgetItem(widget_);
      } else {
        // `at()` throws if the parent's item is not made yet: `nodes()` must list each parent
        // before its children.
        item = new QTreeWidgetItem(items.at(node.parentKey));
      }
      item->setText(0, QString::fromStdString(node.text));
      item->setData(0, Qt::UserRole, QString::fromStdString(node.key));
      // If a key appears twice, the map keeps only the later item; the earlier one stays in the
      // tree but is no longer looked up.
      items[node.key] = item;
    }
    // A second pass, run once every item exists. The `QSignalBlocker` is still in effect, so this
    // `setCurrentItem` sends no `currentItemChanged` to the page.
    for (const auto& node : tree.nodes()) {
      items[node.key]->setExpanded(node.expanded);
      if (node.key == tree.selectedKey()) widget_->setCurrentItem(items[node.key]);
    }
  }

 private:
  QTreeWidget* widget_;
};

void buildServerPaths(PageWindow& window, WizardSession& session) {
  QWidget* frame = window.frame();
  // The tree and the grid share a row that takes all stretch, and the refusal text runs under
  // both.
  auto* whole = new QVBoxLayout(frame);
  auto* layout = new QHBoxLayout;
  whole->addLayout(layout, 1);
  // Why the last Add was refused, across the whole page under the tree.
  auto* refusal = label(frame, {}, "lblRefused");
  refusal->setWordWrap(true);
  refusal->setMinimumHeight(2 * refusal->fontMetrics().lineSpacing());  // the page keeps its place
  whole->addWidget(refusal);
  auto* tree = new QTreeWidget(frame);
  tree->setObjectName("tvPaths");
  tree->setHeaderHidden(true);
  tree->setMinimumWidth(300);
  layout->addWidget(tree, 1);
  auto* grid = new QGridLayout;
  layout->addLayout(grid);

  auto* isoList = checkBox(frame, "chkISOList", "Enable ISO Dupelist", false);
  auto* mp3List = checkBox(frame, "chkMP3List", "Enable MP3 Dupelist", false);
  auto* ripList = checkBox(frame, "chkRIPList", "Enable RIP Dupelist", false);
  auto* m3u = checkBox(frame, "chkM3U", "Enable Auto M3U", false);
  auto* newIsos = lineEdit(frame, "txtListNewISOs", kCountLength);
  auto* newMp3s = lineEdit(frame, "txtListNewMP3s", kCountLength);
  auto* newRips = lineEdit(frame, "txtListNewRIPs", kCountLength);
  auto* type = new QComboBox(frame);
  type->setObjectName("cboType");
  QLineEdit* path = pathBox(frame, "txtPath");
  path->setMinimumWidth(kPathBoxWidth);
  auto* browse = browseButton(frame, "cmdBrowse");
  auto* section = lineEdit(frame, "txtSection");

  int row = 0;
  // The four switches fill grid rows 0–3, across all three columns.
  for (auto* box : {isoList, mp3List, ripList, m3u}) grid->addWidget(box, row++, 0, 1, 3);
  const std::pair<QLineEdit*, const char*> counts[] = {
      {newIsos, "List New ISOs"}, {newMp3s, "List New MP3s"}, {newRips, "List New RIPs"}};
  // Count rows 4–6: the box in column 0 at a fixed width of 48, its caption across columns 1–2,
  // digits only. The rows below then follow on: type caption at 7, list at 8, path caption at 9,
  // path and browse at 10, section caption at 11, box at 12, and stretch at 13.
  for (const auto& [box, caption] : counts) {
    box->setFixedWidth(48);
    grid->addWidget(box, row, 0);
    grid->addWidget(label(frame, caption), row++, 1, 1, 2);
    digitsOnly(box, session, kCountDigits);
  }
  grid->addWidget(label(frame, "Content Type"), row++, 0, 1, 3);
  grid->addWidget(type, row++, 0, 1, 3);
  grid->addWidget(label(frame, "Path"), row++, 0, 1, 3);
  grid->addWidget(path, row, 0, 1, 2);
  grid->addWidget(browse, row++, 2);
  grid->addWidget(label(frame, "Section Name"), row++, 0, 1, 3);
  grid->addWidget(section, row++, 0, 1, 3);
  grid->setRowStretch(row, 1);
  chainTabOrder({tree, isoList, mp3List, ripList, m3u, newIsos, newMp3s, newRips, type, path, browse, section});
  window.chainButtonsAfter(section);

  // Besides its own widgets, the logic gets the window's Add and Delete buttons, the tree wrapped
  // as a `TreeDisplay`, and the refusal label.
  ServerPathsControls controls{window.own<QtCheck>(isoList),       window.own<QtCheck>(mp3List),
                               window.own<QtCheck>(ripList),       window.own<QtCheck>(m3u),
                               window.own<QtText>(newIsos),        window.own<QtText>(newMp3s),
                               window.own<QtText>(newRips),        window.own<QtComboChoice>(type),
                               window.own<QtText>(path, browse),   window.own<QtText>(section),
                               window.buttonControl(kAdd),         window.buttonControl(kDelete),
                               window.own<QtTree>(tree),           window.own<QtLabel>(refusal)};
  auto& page =
      window.setLogic(std::make_unique<ServerPathsPage>(session, controls, window.nextControl(), window.status()));
  QObject::connect(browse, &QPushButton::clicked, &window, [&page] { page.browse(); });
  // A node is chosen by a click, and as well when it becomes the current one (by the arrow keys) or
  // is activated.
  const auto choose = [&page](QTreeWidgetItem* item) {
    // `currentItemChanged` can pass a null item, which chooses nothing.
    if (item != nullptr) page.nodeClicked(item->data(0, Qt::UserRole).toString().toStdString());
  };
  // A click on a new node emits both `currentItemChanged` and `itemClicked`, so `nodeClicked` can
  // run twice with the same key.
  QObject::connect(tree, &QTreeWidget::itemClicked, &window, choose);
  QObject::connect(tree, &QTreeWidget::currentItemChanged, &window, choose);
  QObject::connect(tree, &QTreeWidget::itemActivated, &window, choose);
  // Add and Delete disable themselves once they have acted; the focus then goes on where the next
  // section begins, not to Cancel, where Enter would ask to quit.
  focusAfterPress(window.button(kAdd), type);
  focusAfterPress(window.button(kDelete), tree);
  // Changing the path or section name only re-checks whether Add may be used; changing a count
  // re-checks the whole page.
  for (auto* box : {path, section})
    QObject::connect(box, &QLineEdit::textChanged, &window, [&page] { page.checkAddButton(); });
  for (auto* box : {newIsos, newMp3s, newRips})
    QObject::connect(box, &QLineEdit::textChanged, &window, [&page] { page.checkPathsPage(); });
  page.load();
  tree->setFocus();
}

// ---- frmStep3_1

void buildApply(PageWindow& window, WizardSession& session) {
  auto* layout = new QVBoxLayout(window.frame());
  // One label per line, named lblApply1 and so on. A gap of 16 sets the last line apart from the
  // ones before it.
  for (std::size_t i = 0; i < std::size(kApplyPageLines); ++i) {
    if (i + 1 == std::size(kApplyPageLines)) layout->addSpacing(16);
    layout->addWidget(label(window.frame(), qtText(kApplyPageLines[i]), QString("lblApply%1").arg(i + 1)));
  }
  layout->addStretch(1);
  auto& page = window.setLogic(std::make_unique<ApplyPage>(session, window.nextControl(), window.status()));
  page.load();
  window.button(kNext)->setFocus();  // the focus on the button Enter presses
}

}  // namespace

std::unique_ptr<PageWindow> buildPage(WizardSession& session, PageId page) {
  // The window is made for `page` before its builder runs, because the file pages read
  // `window.page()` to choose their rows.
  auto window = std::make_unique<PageWindow>(session, page);
  switch (page) {
    case PageId::ServerChoice: buildServerChoice(*window, session); break;
    case PageId::RaidenFiles:
    case PageId::G6Files: buildServerFiles(*window, session); break;
    case PageId::SiteInformation: buildSiteInformation(*window, session); break;
    case PageId::Sitebot: buildSitebot(*window, session); break;
    case PageId::ScriptOptions: buildScriptOptions(*window, session); break;
    case PageId::ServerPaths: buildServerPaths(*window, session); break;
    case PageId::Apply: buildApply(*window, session); break;
  }
  return window;
}

}  // namespace wizard::qt
