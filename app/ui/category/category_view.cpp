/*
 * Builds the category screen once in the constructor, then keeps it current from the signals of
 * its store. reload() starts a load and the show… slots copy what arrived into the header, tab
 * picker, notices and banner. go() replaces the tab's widget, and the new tab draws on the same
 * store. Changes to the category either go through act(), which reloads the store after a success,
 * or through a sheet opened from here. Coroutines can outlive the view, so they hold guarded
 * pointers and check them after a wait.
 */
#include "app/ui/category/category_view.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/kit/convert.hpp"
#include "app/ui/category/category_bracket.hpp"
#include "app/ui/category/category_groups.hpp"
#include "app/ui/category/category_matches.hpp"
#include "app/ui/category/category_players.hpp"
#include "app/ui/category/category_summary.hpp"
#include "app/ui/category/segmented_picker.hpp"
#include "app/ui/play/bracket_drift_notice.hpp"
#include "app/ui/play/result_sheet.hpp"
#include "app/ui/play/resume_question.hpp"
#include "app/ui/play/state_pill.hpp"
#include "app/ui/style/accessible.hpp"
#include "app/ui/style/elided_label.hpp"
#include "app/ui/style/symbols.hpp"

namespace quelvas::ui {

namespace {

// The arguments are taken by value so that the coroutine's own frame keeps them until the answer
// comes, whatever happens to the caller's copies.
QCoro::Task<kit::Done> resetCategory(kit::Api api, QString id, QString typed) {
  co_return co_await api.resetCategory(id, typed);
}

// Reloading inside the task makes the caller wait for the new bracket as well as for the answer. A
// refused call returns its error and loads nothing. The store belongs to the view and may be gone
// by the time the answer arrives; the result is then still a success, because the bracket was
// regenerated.
QCoro::Task<kit::Done> regenerate(kit::Api api, QString id, QString typed, QPointer<kit::CategoryStore> store) {
  auto r = co_await api.regenerateBracket(id, typed);
  if (!r) co_return std::unexpected(r.error());
  if (store) co_await store->load(api, id);
  co_return kit::Done{};
}

QWidget* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  // No frame shape is set: the line is simply a one-pixel-high strip of background colour.
  line->setFixedHeight(1);
  line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setBackgroundTone(line, Tone::border);
  return line;
}

}  // namespace

// ---- FrozenNotice ----

FrozenNotice::FrozenNotice(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 12, 16, 12);
  row->setSpacing(12);
  symbol_ = new QLabel(this);
  row->addWidget(symbol_, 0, Qt::AlignVCenter);
  text_ = new QLabel(this);
  text_->setTextFormat(Qt::PlainText);
  text_->setWordWrap(true);
  setTextStyle(text_, TextStyle::headline);
  setTextTone(text_, Tone::ink);
  row->addWidget(text_, 1);
  button_ = new QPushButton(this);
  // Keeps Return from pressing this button if the notice ever sits inside a dialog.
  button_->setAutoDefault(false);
  row->addWidget(button_, 0, Qt::AlignVCenter);
  // frozen_ is read at the click, not at construction, so the signal carries the cause given by
  // the latest setAllows().
  connect(button_, &QPushButton::clicked, this, [this] { emit unfreeze(frozen_); });
  // The pixmap has its colour and pixel ratio baked in, so a theme change needs a new one; a
  // repaint alone would show the old colour.
  auto paintSymbol = [this] {
    symbol_->setPixmap(symbolPixmap(u"lock.fill", 18, Palette::inkMuted(), devicePixelRatioF()));
  };
  paintSymbol();
  connect(&Theme::instance(), &Theme::changed, this, paintSymbol);
  repaintOnThemeChange(this);
  // Hidden until setAllows() reports a frozen category, so that an empty card does not flash up
  // before the first load.
  hide();
}

// The cause and both texts are taken before the card is shown, so it does not appear with the
// words of an earlier freeze.
void FrozenNotice::setAllows(const kit::CategoryAllows& allows) {
  frozen_ = allows.frozen;
  text_->setText(allows.reason);
  button_->setText(allows.unfreezeLabel);
  setVisible(allows.isFrozen());
}

// The colour is looked up at each paint, which is why the repaint on theme change asked for in the
// constructor is enough here.
void FrozenNotice::paintEvent(QPaintEvent*) { paintTintedCard(this, Palette::inkMuted()); }

// ---- CategoryView ----

CategoryView::CategoryView(kit::AppModel& model, QString categoryID, QWidget* parent)
    : QWidget(parent),
      model_(model),
      categoryID_(std::move(categoryID)),
      store_(new kit::CategoryStore(this)) {
  setBackgroundTone(this, Tone::bg);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  // The navigation bar (the tournament view holds the way back): the title
  // and the "Más" menu.
  auto* bar = new QHBoxLayout();
  bar->setContentsMargins(24, 8, 16, 8);
  bar->setSpacing(8);
  // A generic title until showCategory() has a name to put in its place.
  navTitle_ = new QLabel(QStringLiteral("Categoría"), this);
  navTitle_->setTextFormat(Qt::PlainText);
  setTextStyle(navTitle_, TextStyle::headline);
  setTextTone(navTitle_, Tone::ink);
  bar->addWidget(navTitle_);
  bar->addStretch();
  more_ = new QToolButton(this);
  more_->setText(QStringLiteral("Más"));
  more_->setIcon(symbol(u"ellipsis.circle", Palette::ink()));
  more_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  more_->setPopupMode(QToolButton::InstantPopup);
  more_->setAutoRaise(true);
  menu_ = popupMenu(this);
  closeAction_ = menu_->addAction(QStringLiteral("Cerrar categoría (congela los puestos)"));
  connect(closeAction_, &QAction::triggered, this, &CategoryView::closeOrReopen);
  menu_->addSeparator();
  resetAction_ = menu_->addAction(QStringLiteral("Borrar grupos y llave…"));
  connect(resetAction_, &QAction::triggered, this, &CategoryView::askReset);
  more_->setMenu(menu_);
  bar->addWidget(more_);
  outer->addLayout(bar);
  // The icon is drawn in a fixed colour, so it is made again for the new theme.
  connect(&Theme::instance(), &Theme::changed, this, [this] {
    more_->setIcon(symbol(u"ellipsis.circle", Palette::ink()));
  });

  // The header: name and state, then the plan.
  auto* header = new QVBoxLayout();
  header->setContentsMargins(24, 20, 24, 12);
  header->setSpacing(4);
  auto* nameRow = new QHBoxLayout();
  nameRow->setSpacing(10);
  // A long name wraps onto a second line and ends in "…" past it.
  auto* name = new ElidedLabel(this);
  name->setMaximumLines(2);
  name_ = name;
  setTextStyle(name_, TextStyle::largeTitle, QFont::Bold);
  setTextTone(name_, Tone::ink);
  nameRow->addWidget(name_);
  pill_ = new StatePill(this);
  // There is no state to show before the category loads; showCategory() reveals the pill.
  pill_->hide();
  nameRow->addWidget(pill_, 0, Qt::AlignVCenter);
  nameRow->addStretch();
  header->addLayout(nameRow);
  plan_ = new QLabel(this);
  plan_->setTextFormat(Qt::PlainText);
  plan_->setWordWrap(true);
  setTextTone(plan_, Tone::inkMuted);
  plan_->hide();
  header->addWidget(plan_);
  outer->addLayout(header);

  // The tab picker.
  picker_ = new SegmentedPicker(this);
  auto* pickerRow = new QHBoxLayout();
  pickerRow->setContentsMargins(24, 0, 24, 12);
  pickerRow->addWidget(picker_);
  pickerRow->addStretch();
  outer->addLayout(pickerRow);
  // The picker reports the label that was pressed, so the tab is found by comparing labels. A
  // label that matches no tab changes nothing.
  connect(picker_, &SegmentedPicker::picked, this, [this](const QString& label) {
    for (auto t : kit::visibleTabs(nullptr)) {
      if (kit::tabLabel(t) == label) go(t);
    }
  });
  outer->addWidget(divider(this));

  // The content: the banner and the tab, at most 1100 wide, on the leading edge.
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  // The canvas follows the viewport's width. With the horizontal bar off, this is what makes long
  // texts wrap instead of running out of reach.
  scroll_->setWidgetResizable(true);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* canvas = new QWidget(scroll_);
  setBackgroundTone(canvas, Tone::bg);
  auto* canvasRow = new QHBoxLayout(canvas);
  canvasRow->setContentsMargins(0, 0, 0, 0);
  column_ = new QWidget(canvas);
  // The cap works together with the row's stretch factors below. In a canvas 1500 wide the column
  // stops at 1100 and the trailing stretch takes the other 400; in one 900 wide the column fills
  // it all.
  column_->setMaximumWidth(1100);
  auto* col = new QVBoxLayout(column_);
  col->setContentsMargins(24, 24, 24, 24);
  col->setSpacing(16);
  banner_ = new ErrorBanner(column_);
  col->addWidget(banner_);
  frozen_ = new FrozenNotice(column_);
  // The cause decides the remedy: a closed category is reopened at once, while a finished
  // tournament asks first, since resuming changes the whole tournament. Other values do nothing.
  connect(frozen_, &FrozenNotice::unfreeze, this, [this](kit::Frozen f) {
    if (f == kit::Frozen::categoryClosed) closeOrReopen();
    else if (f == kit::Frozen::tournamentFinished) askResume();
  });
  col->addWidget(frozen_);
  // Wherever a result that moves the qualifiers can be corrected or seen.
  drift_ = new BracketDriftNotice(BracketDriftNotice::Offer::regenerate, column_);
  connect(drift_, &BracketDriftNotice::actionRequested, this, &CategoryView::askRegenerateBracket);
  col->addWidget(drift_);
  canvasRow->addWidget(column_, 1);
  canvasRow->addStretch(0);
  scroll_->setWidget(canvas);
  outer->addWidget(scroll_, 1);

  // Connected before the first reload() so that none of its signals is missed. Standings and
  // bracket share one slot because the drift is a comparison of the two.
  connect(store_, &kit::CategoryStore::categoryChanged, this, &CategoryView::showCategory);
  connect(store_, &kit::CategoryStore::allowsChanged, this, &CategoryView::showAllows);
  connect(store_, &kit::CategoryStore::standingsChanged, this, &CategoryView::showDrift);
  connect(store_, &kit::CategoryStore::bracketChanged, this, &CategoryView::showDrift);
  connect(store_, &kit::CategoryStore::errorChanged, this, &CategoryView::showBanner);
  connect(&model_, &kit::AppModel::changeTickChanged, this, &CategoryView::reload);
  connect(&model_, &kit::AppModel::publicationChanged, this, &CategoryView::reload);
  // A first pass over the still empty store gives the labels, menu and picker their initial
  // contents. go() needs the picker, the notices and the column to exist, so it runs once the
  // layout is complete. The load comes last and fills in the rest through the signals.
  showCategory();
  showAllows();
  go(kit::CategoryTab::summary);
  reload();
}

// The store goes first, while the view is whole: the loads that wait on it
// end and their callers finish with everything they touch still there.
CategoryView::~CategoryView() { delete store_; }

// Does not wait for the load: data and errors come back through the store's signals.
void CategoryView::reload() { store_->load(model_.api(), categoryID_); }

// Also runs with no category loaded. The header then has an empty name, the generic title and no
// pill or plan, and the tabs are those given for a null category.
void CategoryView::showCategory() {
  const auto& c = store_->category();
  QString name = c ? kit::qs(c->name) : QString();
  name_->setText(name);
  navTitle_->setText(c ? name : QStringLiteral("Categoría"));
  setWindowTitle(navTitle_->text());
  if (c) pill_->setState(c->state);
  pill_->setVisible(c.has_value());
  plan_->setText(c ? kit::qs(c->plan) : QString());
  plan_->setVisible(c && !c->plan.empty());
  // Reopened only once closed: a category whose final is decided reads
  // "finished" but is still open, and is closed like any other.
  closeAction_->setText(closed() ? QStringLiteral("Reabrir categoría")
                                 : QStringLiteral("Cerrar categoría (congela los puestos)"));
  QStringList labels;
  for (auto t : kit::visibleTabs(c ? &*c : nullptr)) labels << kit::tabLabel(t);
  // The choices depend on the category, so they are set again after each change and the current
  // tab is then marked among them.
  picker_->setChoices(labels);
  picker_->setCurrent(kit::tabLabel(tab_));
}

void CategoryView::go(kit::CategoryTab tab) {
  // The test for an existing widget lets the constructor's first call through: tab_ already starts
  // as summary, but nothing has been built yet.
  if (tabView_ && tab == tab_) return;
  tab_ = tab;
  picker_->setCurrent(kit::tabLabel(tab));
  using T = kit::CategoryTab;
  // The bracket tab has "Regenerar llave…" in its own header.
  driftWanted_ = tab == T::summary || tab == T::groups || tab == T::standings || tab == T::bracket;
  driftOffer_ = tab != T::bracket;
  showDrift();
  // Hidden now because the deletion waits for the event loop, and the old and new tabs would
  // otherwise show together. Deleting at once could destroy a tab whose own signal led to this
  // call, as with the summary's next step.
  if (tabView_) {
    tabView_->hide();
    tabView_->deleteLater();
  }
  switch (tab) {
    case kit::CategoryTab::summary: tabView_ = new CategorySummary(*this, column_); break;
    case kit::CategoryTab::players: tabView_ = new CategoryPlayers(*this, column_); break;
    case kit::CategoryTab::groups: tabView_ = new CategoryGroups(*this, column_); break;
    case kit::CategoryTab::standings: tabView_ = new CategoryStandings(*store_, column_); break;
    case kit::CategoryTab::bracket: tabView_ = new CategoryBracket(*this, column_); break;
    case kit::CategoryTab::matches: tabView_ = new CategoryMatches(*this, column_); break;
  }
  // Goes below the banner and the two notices, which stay in place from one tab to the next.
  column_->layout()->addWidget(tabView_);
  // The scroll area is shared, so a new tab would otherwise open at the position the last one was
  // left in.
  scroll_->verticalScrollBar()->setValue(0);
}

// Empty while play is open. While it is frozen there is one entry, keyed by this category's id and
// carrying what is allowed.
QHash<QString, MatchNote> CategoryView::matchNotes() const {
  if (!allows().isFrozen()) return {};
  return {{categoryID_, MatchNote{allows(), {}}}};
}

void CategoryView::showAllows() {
  frozen_->setAllows(allows());
  resetAction_->setEnabled(allows().reset);
  // The notice's button depends on allows().draw, so it has to be worked out again here too.
  showDrift();
}

void CategoryView::showDrift() {
  const auto& st = store_->standings();
  const auto& b = store_->bracket();
  // A part that has not loaded is passed as null, so this can run after either signal, in any
  // order.
  drift_->setDrift(kit::bracketDrift(st ? &*st : nullptr, b ? &*b : nullptr));
  // Said also while frozen, but with nothing to press.
  drift_->setWanted(driftWanted_, driftOffer_ && allows().draw);
}

void CategoryView::setActionError(QString text) {
  actionError_ = std::move(text);
  showBanner();
}

void CategoryView::showBanner() {
  // A load error takes precedence and is the one that offers a retry. The action's error stays in
  // actionError_ and shows again once a load clears the store's error.
  if (store_->error().isEmpty()) {
    banner_->setMessage(actionError_);
  } else {
    banner_->setMessage(store_->error(), [this] { reload(); });
  }
}

void CategoryView::act(const QString& key, Operation op, QAbstractButton* button) {
  // A second press with the same key is dropped, not queued. Actions with different keys may run
  // at the same time.
  if (running_.contains(key)) return;
  running_.insert(key);
  setActionError({});
  if (button) button->setEnabled(false);
  runAction(key, std::move(op), button);
}

// op is held by value so that the closure and its captures live as long as the task it returned.
// The view and the button may each be destroyed during a wait, hence the guarded pointers and a
// check of self after both awaits.
QCoro::Task<> CategoryView::runAction(QString key, Operation op, QPointer<QAbstractButton> button) {
  QPointer<CategoryView> self(this);
  auto r = co_await op();
  if (!self) co_return;
  if (r) {
    co_await store_->load(model_.api(), categoryID_);
    if (!self) co_return;
  } else if (!r.error().isCancelled()) {
    setActionError(kit::failureText(r.error()));
  }
  // Released only after the reload, so the button does not come back while the screen still shows
  // the old data.
  running_.remove(key);
  if (button) button->setEnabled(true);
  emit actionFinished(key);
}

bool CategoryView::closed() const {
  const auto& c = store_->category();
  // False as well when no category has loaded.
  return c && c->closed_at;
}

void CategoryView::closeOrReopen() {
  // The operations capture copies of the api and the id, not the view, so they stay valid if the
  // view goes while they run. Which of the two runs is decided at the press, from the store's
  // current data.
  kit::Api api = model_.api();
  if (closed()) {
    act(QStringLiteral("reopen"), [api, id = categoryID_] { return succeeded(api.reopenCategory(id)); });
  } else {
    act(QStringLiteral("close"), [api, id = categoryID_] { return succeeded(api.closeCategory(id)); });
  }
}

QMessageBox* CategoryView::askResume() {
  const auto& c = store_->category();
  // The tournament's id comes from the category, so there is nothing to ask before it loads.
  if (!c) return nullptr;
  // A second press gets the question already on screen instead of another on top of it.
  if (resumeQuestion_ && resumeQuestion_->isVisible()) return resumeQuestion_;
  kit::Api api = model_.api();
  QString tournamentID = kit::qs(c->tournament_id);
  resumeQuestion_ = askToResume(this, [this, api, tournamentID] {
    // Passing the notice's button keeps it disabled until the change and the reload have ended.
    act(QStringLiteral("resume"), [api, tournamentID] {
      return succeeded(api.updateTournamentStatus(tournamentID, kit::qs(wire::TournamentStatus::inProgress)));
    }, frozen_->button());
  });
  // Answered by a button it only hides: gone, so that the next press asks again.
  connect(resumeQuestion_, &QDialog::finished, resumeQuestion_, &QObject::deleteLater);
  return resumeQuestion_;
}

void CategoryView::askReset() {
  // Checked here too, since this can be called without going through the menu's disabled entry.
  if (!allows().reset) return;
  const auto& c = store_->category();
  ConfirmWordRequest request;
  request.title = QStringLiteral("Borrar grupos y llave de ") + (c ? kit::qs(c->name) : QStringLiteral("la categoría"));
  request.message = QStringLiteral(
      "Se borran los grupos, la llave y todos sus resultados. Los inscritos se quedan. Antes se guarda una copia "
      "local.");
  request.word = QStringLiteral("RESET");
  request.action = QStringLiteral("Borrar todo");
  // The core's change event reloads the store afterwards.
  request.perform = [api = model_.api(), id = categoryID_](QString typed) {
    return resetCategory(api, id, std::move(typed));
  };
  confirmWord(std::move(request));
}

ConfirmWordSheet* CategoryView::askRegenerateBracket() {
  const auto& c = store_->category();
  // Null tells the caller that no sheet was opened: nothing is loaded, or a draw is not allowed
  // now.
  if (!c || !allows().draw) return nullptr;
  ConfirmWordRequest request;
  request.title = QStringLiteral("Regenerar la llave");
  request.message = QStringLiteral(
      "Se arma otra vez desde las posiciones actuales. Los resultados de la llave se borran; los de grupos se "
      "quedan.");
  request.word = QStringLiteral("REGENERAR");
  request.action = QStringLiteral("Regenerar");
  // The store is captured as a guarded pointer because the view's destructor deletes it, perhaps
  // while the request is on its way.
  request.perform = [api = model_.api(), id = kit::qs(c->id), store = QPointer<kit::CategoryStore>(store_)](
                        QString typed) { return regenerate(api, id, std::move(typed), store); };
  return confirmWord(std::move(request));
}

ConfirmWordSheet* CategoryView::confirmWord(ConfirmWordRequest request) {
  auto* sheet = new ConfirmWordSheet(std::move(request), this);
  // open() returns at once, so the caller receives the sheet while it is still waiting for the
  // word.
  sheet->open();
  return sheet;
}

void CategoryView::showResult(const wire::Match& match) {
  if (!allows().results) return;  // nothing to enter or correct
  auto* sheet = new ResultSheet(model_, match, this);
  connect(sheet, &ResultSheet::saved, this, &CategoryView::reload);
  sheet->open();
  // Emitted after open(), so listeners receive a sheet that is already showing.
  emit resultSheetOpened(sheet);
}

}  // namespace quelvas::ui
