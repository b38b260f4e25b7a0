/*
 * Builds one scrolling page and fills it from asynchronous loads. Each load fetches the
 * tournament, the desk and then the bracket checks; only the newest one passes its answers to
 * apply(), which hands them to cards and lists that are reused, not rebuilt. Sheets, status moves
 * and reopenings change data through the core and then load again, so the page shows what the core
 * answers, not a local guess. Categories, permissions, drifts and notes are kept side by side by
 * category id and must be refreshed in that order, because each step reads the one before.
 * Coroutines check that the view still exists after each wait before they touch a member.
 */
#include "app/ui/desk/control_desk_view.hpp"

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

#include "app/kit/category_rules.hpp"
#include "app/kit/category_store.hpp"
#include "app/kit/convert.hpp"
#include "app/ui/desk/conflicts_sheet.hpp"
#include "app/ui/desk/desk_cards.hpp"
#include "app/ui/desk/schedule_round_sheet.hpp"
#include "app/ui/play/match_row.hpp"
#include "app/ui/play/result_sheet.hpp"
#include "app/ui/play/resume_question.hpp"
#include "app/ui/print/print_sheet.hpp"
#include "app/ui/style/accessible.hpp"
#include "app/ui/style/grid_layout.hpp"
#include "app/ui/style/symbols.hpp"
#include "app/ui/style/widgets.hpp"

namespace quelvas::ui {

namespace {

const QString kSuffix = QStringLiteral(".zavtorneo");

// The banner of changes from the web: the count on a pale warning fill; a
// press opens their review.
class NoticeButton : public QAbstractButton {
 public:
  explicit NoticeButton(QWidget* parent) : QAbstractButton(parent) {
    setFont(ui::font(TextStyle::callout, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    repaintOnThemeChange(this);
  }
  // The height fits the taller of text and symbol plus padding: a font 14 high gives max(14, 16) +
  // 20 = 36, one 20 high gives 40. The fixed vertical policy makes this hint the banner's real
  // height.
  QSize sizeHint() const override { return {300, std::max(fontMetrics().height(), kSymbol) + 2 * kPad}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = Palette::warning();
    fill.setAlphaF(isDown() ? 0.22f : 0.14f);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(shape, fill);
    if (hasFocus()) {
      p.setPen(QPen(Palette::warning(), 1.5));
      p.drawPath(shape);
    }
    const int top = (height() - kSymbol) / 2;
    p.drawPixmap(kPad, top, symbolPixmap(u"exclamationmark.bubble.fill", kSymbol, Palette::warning(), devicePixelRatioF()));
    p.setPen(Palette::warning());
    // Text starts at 10 + 16 + 6 = 32, past the symbol, and stops 10 short of the right edge.
    p.drawText(rect().adjusted(kPad + kSymbol + 6, 0, -kPad, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
  }

 private:
  static constexpr int kPad = 10;
  static constexpr int kSymbol = 16;
};

// The page's scroll area: it scrolls down, never across, so it is never
// narrower than the page's least width (the header's name cut to "…" beside
// its buttons, a card of the grids): the window cannot be made so small that
// a button of the page falls outside it.
class PageScrollArea : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;
  // Adds the vertical bar's width even while the bar is hidden, so its appearance never pushes the
  // page below its least width. With a page of 700, a bar of 14 and no frame the least width is
  // 714. Before setWidget() there is no page and the base hint stands alone.
  QSize minimumSizeHint() const override {
    QSize least = QScrollArea::minimumSizeHint();
    if (QWidget* page = widget()) {
      const int across = page->minimumSizeHint().width() + verticalScrollBar()->sizeHint().width() + 2 * frameWidth();
      least.setWidth(std::max(least.width(), across));
    }
    return least;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    // The page's least width follows what it shows (the header's buttons).
    if (watched == widget() && e->type() == QEvent::LayoutRequest) updateGeometry();
    // QScrollArea installs itself as event filter on its widget and resizes the page from here, so
    // the base must see the event also after it was used above.
    return QScrollArea::eventFilter(watched, e);
  }
};

// One card per item in a grid, reused in list order: cards are made or
// dropped only at the end, and each shows its item.
template <class CardT, class Item, class Make>
void keepCards(QList<CardT*>& cards, QWidget* grid, const std::vector<Item>& items, Make make,
               void (CardT::*show)(const Item&)) {
  // With five cards and three items the last two cards are deleted and the first three are filled
  // again. A card belongs to a position, not to an item: after a reorder the same card shows
  // another category, so handlers connected in make() must ask the card for its id when pressed.
  // Since make() runs once per card, its connections are not doubled by reloads.
  const auto wanted = static_cast<qsizetype>(items.size());
  while (cards.size() > wanted) {
    CardT* card = cards.takeLast();
    grid->layout()->removeWidget(card);
    delete card;
  }
  while (cards.size() < wanted) {
    CardT* card = make();
    grid->layout()->addWidget(card);
    cards.append(card);
  }
  for (qsizetype i = 0; i < wanted; ++i) (cards[i]->*show)(items[static_cast<size_t>(i)]);
}

// A titled section of the page: the title (title-3, bold) over its content.
QWidget* section(const QString& title, QWidget* parent, QVBoxLayout** body) {
  // The box belongs to `parent` and the label to the box, so the caller frees nothing. The layout
  // comes back through `body` for the caller to put the content under the title.
  auto* box = new QWidget(parent);
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(10);
  auto* label = new QLabel(title, box);
  setTextStyle(label, TextStyle::title3, QFont::Bold);
  col->addWidget(label);
  *body = col;
  return box;
}

}  // namespace

ControlDeskView::ControlDeskView(kit::AppModel& model, QString tournamentID, TournamentPath& path, QWidget* parent)
    : QWidget(parent), model_(model), tournamentID_(std::move(tournamentID)), path_(path) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* bar = new QWidget(this);
  buildToolbar(bar);
  outer->addWidget(bar);

  scroll_ = new PageScrollArea(this);
  // The page follows the width of the area, which lets the grids choose their columns again when
  // the window is resized. With the horizontal bar switched off below, width that does not fit
  // could not be reached, hence the least width kept by PageScrollArea.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll_, 1);

  // The page: at most 1100 wide, on the leading side.
  auto* page = new QWidget();
  setBackgroundTone(page, Tone::bg);
  auto* pageRow = new QHBoxLayout(page);
  pageRow->setContentsMargins(0, 0, 0, 0);
  auto* content = new QWidget(page);
  content->setMaximumWidth(1100);
  pageRow->addWidget(content, 1);
  // Takes no share while the content can still grow and receives what is left once it reaches its
  // maximum: on a page 1400 wide the content gets 1100 and the remaining 300 stay empty beside it.
  pageRow->addStretch(0);
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(24, 24, 24, 24);
  col->setSpacing(24);

  header_ = new TournamentHeader(content);
  header_->hide();
  connect(header_, &TournamentHeader::moveRequested, this, &ControlDeskView::moveTournament);
  col->addWidget(header_);
  error_ = new ErrorBanner(content);
  col->addWidget(error_);
  conflicts_ = new NoticeButton(content);
  conflicts_->hide();
  connect(conflicts_, &QAbstractButton::clicked, this, &ControlDeskView::openConflicts);
  col->addWidget(conflicts_);

  exportLine_ = new QWidget(content);
  auto* exportRow = new QHBoxLayout(exportLine_);
  exportRow->setContentsMargins(0, 0, 0, 0);
  exportRow->setSpacing(6);
  auto* exportIcon = new QLabel(exportLine_);
  setSymbol(exportIcon, u"checkmark.circle", 16, Tone::brandStrong);
  exportLabel_ = new QLabel(exportLine_);
  // The line holds a file name chosen by the user: as plain text, one with "<b>" in it is shown
  // letter by letter instead of being read as markup.
  exportLabel_->setTextFormat(Qt::PlainText);
  setTextTone(exportLabel_, Tone::brandStrong);
  exportRow->addWidget(exportIcon);
  exportRow->addWidget(exportLabel_, 1);
  exportLine_->hide();
  col->addWidget(exportLine_);

  // The three sections, shown once a desk is loaded.
  sections_ = new QWidget(content);
  auto* sectionCol = new QVBoxLayout(sections_);
  sectionCol->setContentsMargins(0, 0, 0, 0);
  sectionCol->setSpacing(24);
  QVBoxLayout* body = nullptr;
  sectionCol->addWidget(section(QStringLiteral("Categorías"), sections_, &body));
  categoryGrid_ = new QWidget(sections_);
  new AdaptiveGridLayout(260, 12, categoryGrid_);
  body->addWidget(categoryGrid_);

  tablesSection_ = section(QStringLiteral("Mesas"), sections_, &body);
  tableGrid_ = new QWidget(tablesSection_);
  new AdaptiveGridLayout(220, 12, tableGrid_);
  body->addWidget(tableGrid_);
  // Hidden until applyTables() brings at least one table, so that a tournament without tables
  // shows no empty heading.
  tablesSection_->hide();
  sectionCol->addWidget(tablesSection_);

  sectionCol->addWidget(section(QStringLiteral("Por jugar"), sections_, &body));
  pendingEmpty_ = new QLabel(
      QStringLiteral("No hay partidos listos para jugarse. Genera los grupos o la llave desde una categoría."), sections_);
  pendingEmpty_->setWordWrap(true);
  setTextTone(pendingEmpty_, Tone::inkMuted);
  body->addWidget(pendingEmpty_);
  pendingCard_ = new Card(sections_);
  auto* cardCol = new QVBoxLayout(pendingCard_);
  cardCol->setContentsMargins(0, 0, 0, 0);
  pendingList_ = new MatchList(MatchList::Context::withCategory, pendingCard_);
  pendingList_->setAccessibleName(QStringLiteral("Por jugar"));
  cardCol->addWidget(pendingList_);
  pendingCard_->hide();
  body->addWidget(pendingCard_);
  // A row hands over its match and openResult() decides whether it may be opened; table cards take
  // the same way, so the check for frozen categories sits in one place.
  connect(pendingList_, &MatchList::resultRequested, this, [this](const wire::Match& m) { openResult(m); });
  sections_->hide();
  col->addWidget(sections_);

  auto* bar2 = new QProgressBar(content);
  // A range from 0 to 0 turns the bar into Qt's busy indicator, since the length of a load is not
  // known.
  bar2->setRange(0, 0);
  bar2->setTextVisible(false);
  bar2->setFixedWidth(160);
  bar2->setAccessibleName(QStringLiteral("Cargando"));
  progress_ = bar2;
  col->addWidget(progress_, 0, Qt::AlignHCenter);
  col->addStretch();
  scroll_->setWidget(page);

  // Reload on every change the core reports (of any tournament); while the
  // desk is hidden behind a category, once it shows again.
  auto reload = [this] {
    if (isVisible()) load();
    else stale_ = true;
  };
  connect(&model_, &kit::AppModel::changeTickChanged, this, reload);
  // The marks of unpublished matches follow the publication.
  connect(&model_, &kit::AppModel::publicationChanged, this, reload);
  // The toolbar's actions and the widgets above have to exist by now: updateActions() switches the
  // actions off until categories arrive, and load() ends in the header, the banner and the lists.
  updateActions();
  load();
}

void ControlDeskView::buildToolbar(QWidget* bar) {
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(12, 6, 12, 6);
  auto* toolbar = new QToolBar(bar);
  toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toolbar->setIconSize(QSize(18, 18));
  row->addStretch();
  row->addWidget(toolbar);

  QMenu* menu = popupMenu(this);
  menu->addAction(QStringLiteral("Árbitros: códigos de mesa…"), this,
                  [this] { openOnlineTool(OnlineToolSheet::Tool::referees); });
  menu->addAction(QStringLiteral("Liga…"), this, [this] { openOnlineTool(OnlineToolSheet::Tool::league); });
  menu->addSeparator();
  menu->addAction(QStringLiteral("Cambios de la web…"), this, &ControlDeskView::openConflicts);
  // Stays usable before the first load; the proposed file name then falls back to "torneo".
  export_ = menu->addAction(QStringLiteral("Exportar torneo…"), this, &ControlDeskView::exportTournament);

  onlineButton_ = new QToolButton(toolbar);
  onlineButton_->setText(QStringLiteral("En línea"));
  onlineButton_->setToolTip(QStringLiteral("Árbitros, liga, cambios de la web y exportar"));
  onlineButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // The button has no action of its own, so a press opens the menu directly.
  onlineButton_->setPopupMode(QToolButton::InstantPopup);
  onlineButton_->setMenu(menu);
  setSymbol(onlineButton_, u"globe", Tone::ink);
  toolbar->addWidget(onlineButton_);

  print_ = toolbar->addAction(QStringLiteral("Imprimir"), this, &ControlDeskView::openPrinting);
  print_->setToolTip(QStringLiteral("Planillas, grupos y llave"));
  // The shortcut belongs to the action, so it does nothing while updateActions() keeps the action
  // disabled.
  print_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  setSymbol(print_, u"printer", Tone::ink);

  schedule_ = toolbar->addAction(QStringLiteral("Programar ronda"), this, &ControlDeskView::openScheduling);
  schedule_->setToolTip(QStringLiteral("Mesas y horarios de una ronda"));
  setSymbol(schedule_, u"calendar.badge.clock", Tone::ink);
}

// The list widget is the one holder of the waiting matches; the desk keeps no second copy that
// could fall out of step with the rows.
const std::vector<wire::Match>& ControlDeskView::pending() const { return pendingList_->matches(); }

QString ControlDeskView::errorText() const { return error_->message(); }

// Asks for the line's own hidden flag and not for its visibility, so the message can be read while
// the desk itself is off screen.
QString ControlDeskView::exportMessage() const { return exportLine_->isHidden() ? QString() : exportLabel_->text(); }

void ControlDeskView::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (stale_) load();
}

QCoro::Task<> ControlDeskView::load() {
  auto ticket = loads_.start(this);
  // Cleared before the first wait: a change reported while this load runs behind another screen
  // sets it again, and the next show loads once more.
  stale_ = false;
  const kit::Api api = model_.api();
  // Both requests at once; a failed tournament leaves the desk's answer unread.
  auto deskTask = api.getControlDesk(tournamentID_);
  auto t = co_await api.getTournament(tournamentID_);
  if (!ticket.alive()) co_return;
  // Stays empty when the tournament failed. Below, `t` is therefore tested before `d` is opened,
  // and the tournament's error is the one reported.
  std::optional<kit::Reply<wire::ControlDesk>> d;
  if (t) {
    d = co_await std::move(deskTask);
    if (!ticket.alive()) co_return;
  }
  // The brackets made from groups: do they still match them? Read at once,
  // shown with the rest.
  QHash<QString, kit::BracketDrift> drifts;
  if (t && *d) {
    // The reads are all created before the first is awaited, so they run side by side and the wait
    // is about that of the slowest. They are collected in list order, whatever order they finish
    // in.
    std::vector<std::pair<QString, QCoro::Task<kit::BracketDrift>>> reads;
    for (const auto& c : (*d)->categories) {
      // A comparison needs both sides: a category with 12 group matches and no bracket yet is
      // skipped, and so is one with a bracket but no groups.
      if (c.counts.group_matches_total > 0 && c.counts.bracket_matches_total > 0) {
        reads.emplace_back(kit::qs(c.id), kit::readBracketDrift(api, kit::qs(c.id)));
      }
    }
    for (auto& [id, read] : reads) {
      auto drift = co_await std::move(read);
      if (!ticket.alive()) co_return;
      // Brackets that agree with their groups leave no entry. Later lookups with value() then give
      // a default drift, which also clears a notice left from an earlier load.
      if (drift.any()) drifts.insert(id, std::move(drift));
    }
  }
  if (!ticket.newest()) co_return;  // a newer load decides
  ticket.shown();
  if (!t || !*d) {
    const kit::ClientError& e = !t ? t.error() : d->error();
    // A cancelled request is no failure to show: the banner and the page stay as they were.
    if (!e.isCancelled()) setError(kit::failureText(e));
  } else {
    // Stored before apply(), whose applyNotes() reads them for the cards and the match rows.
    drifts_ = std::move(drifts);
    apply(std::move(*t), std::move(**d));
  }
  emit loadFinished();
}

void ControlDeskView::setError(const QString& text) {
  // The banner gets load() as its retry. Failures of an export, a move or a reopening call
  // setMessage() without one, because loading again would not repeat those actions.
  error_->setMessage(text, [this] { load(); });
  // After a failed first load the banner shows alone.
  progress_->setVisible(!deskLoaded_ && text.isEmpty());
}

void ControlDeskView::apply(wire::Tournament t, wire::ControlDesk d) {
  tournament_ = std::move(t);
  // Set before setError({}), which would otherwise show the progress bar again for a desk that has
  // just arrived.
  deskLoaded_ = true;
  setError({});
  header_->setTournament(*tournament_);
  header_->show();
  const auto open = tournament_->sync.open_conflicts;
  if (open > 0) {
    conflicts_->setText(changesFromWebText(open));
    conflicts_->setAccessibleName(conflicts_->text());
  }
  conflicts_->setVisible(open > 0);

  // The order matters: applyNotes() pairs category cards with categories_ by index and writes on
  // the table cards, so both must already hold the new data. updateActions() at the end also
  // depends on the new categories_.
  applyCategories(std::move(d.categories));
  applyTables(std::move(d.tables));
  applyNotes();
  // Read before the matches are moved away in the next line; afterwards the vector's content can
  // no longer be relied on.
  const bool none = d.pending.empty();
  pendingList_->setMatches(std::move(d.pending));
  pendingEmpty_->setVisible(none);
  pendingCard_->setVisible(!none);
  sections_->show();
  progress_->hide();
  updateActions();
}

void ControlDeskView::applyCategories(std::vector<wire::Category> categories) {
  keepCards(categoryCards_, categoryGrid_, categories, [this] {
    auto* card = new CategoryCard(categoryGrid_);
    // The id is asked of the card at the press and not captured here, because a reload may have
    // given this card another category.
    connect(card, &QAbstractButton::clicked, this, [this, card] { path_.push(TournamentRoute::category(card->categoryID())); });
    connect(card, &CategoryCard::bracketRequested, this, &ControlDeskView::openBracket);
    connect(card, &CategoryCard::reopenRequested, this, &ControlDeskView::reopenCategory);
    return card;
  }, &CategoryCard::setCategory);
  // Moved only once the cards have read their items. From here categoryCards_[i] shows
  // categories_[i], the pairing applyNotes() uses.
  categories_ = std::move(categories);
}

void ControlDeskView::applyNotes() {
  // The tournament's status goes into each category's permissions together with the category
  // itself, so a change of status alone can freeze or release categories.
  const auto status = tournament_ ? std::optional(tournament_->status) : std::nullopt;
  QHash<QString, kit::CategoryAllows> allows;
  QHash<QString, MatchNote> notes;
  for (qsizetype i = 0; i < categoryCards_.size(); ++i) {
    const wire::Category& c = categories_[static_cast<size_t>(i)];
    const QString id = kit::qs(c.id);
    const kit::CategoryAllows a = kit::categoryAllows(&c, status);
    const kit::BracketDrift drift = drifts_.value(id);
    categoryCards_[i]->setAllows(a);
    categoryCards_[i]->setDrift(drift);
    allows.insert(id, a);
    // One note per category, with freezing first: a frozen category whose bracket has also drifted
    // gives its rows the reason for the freeze, while its own card still receives the drift. A
    // category with neither gets no entry.
    if (a.isFrozen()) {
      notes.insert(id, {a, a.reason});
    } else if (drift.any()) {
      notes.insert(id, {a, kit::bracketDriftTitle() + u' ' + kit::bracketDriftDetail(drift)});
    }
  }
  allows_ = std::move(allows);
  notes_ = notes;
  pendingList_->setNotes(notes);
  // Comes after setTable(), which shows the result button on any busy table; the note may then
  // take it away for a frozen category.
  for (TableCard* card : tableCards_) card->setNote(noteFor(notes_, card->table().current));
}

void ControlDeskView::openBracket(const QString& categoryID) {
  path_.push(TournamentRoute::category(categoryID, kit::CategoryTab::bracket));
}

QCoro::Task<> ControlDeskView::reopenCategory(QString categoryID) {
  if (reopening_.contains(categoryID)) co_return;  // a second press while the first is on its way
  // The view can be closed while the core works. The QPointer turns null with it, and the
  // coroutine then leaves without touching a member. The id is taken by value for the same reason:
  // a reference could outlive its string.
  QPointer<ControlDeskView> self(this);
  // Kept by id, so different categories can be reopened at the same time while a repeated press on
  // one is dropped. The id stays in the set until the reload after a success has returned, or
  // until the failure is shown.
  reopening_.insert(categoryID);
  setError({});
  auto r = co_await model_.api().reopenCategory(categoryID);
  if (!self) co_return;
  if (r) {
    co_await load();
    if (!self) co_return;
  } else if (!r.error().isCancelled()) {
    error_->setMessage(kit::failureText(r.error()));
  }
  reopening_.remove(categoryID);
}

void ControlDeskView::applyTables(std::vector<wire::DeskTable> tables) {
  keepCards(tableCards_, tableGrid_, tables, [this] {
    auto* card = new TableCard(tableGrid_);
    connect(card, &TableCard::resultRequested, this, [this](const wire::Match& m) { openResult(m); });
    return card;
  }, &TableCard::setTable);
  // Asked while the vector still holds its tables; the move in the next line comes after the last
  // read.
  tablesSection_->setVisible(!tables.empty());
  tables_ = std::move(tables);
}

void ControlDeskView::updateActions() {
  // A loaded tournament without categories counts as nothing to print or schedule, the same as no
  // load at all.
  const bool any = deskLoaded_ && !categories_.empty();
  print_->setEnabled(any);
  schedule_->setEnabled(any);
}

ResultSheet* ControlDeskView::openResult(const wire::Match& match) {
  // One result sheet at a time: a second request while it is visible returns the open sheet, even
  // if it was for another match.
  if (resultSheet_ && resultSheet_->isVisible()) return resultSheet_;
  const MatchNote note = noteFor(notes_, match);
  if (!note.allows.results) return nullptr;  // nothing to enter or correct
  auto* sheet = new ResultSheet(model_, match, this);
  connect(sheet, &ResultSheet::saved, this, [this] { load(); });
  // Only bracket matches carry the drift; a result in the groups is entered without it. The id is
  // copied into the handler because `match` is a reference that need not outlive this call.
  if (match.stage == wire::Stage::bracket) {
    sheet->setBracketDrift(drifts_.value(kit::qs(match.category_id)));
    connect(sheet, &ResultSheet::bracketRequested, this,
            [this, id = kit::qs(match.category_id)] { openBracket(id); });
  }
  resultSheet_ = sheet;
  sheet->open();
  return sheet;
}

OnlineToolSheet* ControlDeskView::openOnlineTool(OnlineToolSheet::Tool tool) {
  auto* sheet = new OnlineToolSheet(tool, tournamentID_, this);
  sheet->open();
  return sheet;
}

ScheduleRoundSheet* ControlDeskView::openScheduling() {
  // A frozen category's matches take no table or time: it is not offered.
  std::vector<wire::Category> open;
  // Uses the permissions applyNotes() worked out for these same categories. With four categories
  // and one frozen the sheet gets three; with all frozen it gets an empty list.
  std::copy_if(categories_.begin(), categories_.end(), std::back_inserter(open),
               [&](const wire::Category& c) { return allows_.value(kit::qs(c.id)).schedule; });
  auto* sheet = new ScheduleRoundSheet(open, model_, this);
  connect(sheet, &ScheduleRoundSheet::saved, this, [this] { load(); });
  sheet->open();
  return sheet;
}

PrintSheet* ControlDeskView::openPrinting() {
  // Printing receives the frozen categories too, unlike scheduling: their matches can still be put
  // on paper. Before a load the name is empty.
  auto* sheet = new PrintSheet(tournament_ ? kit::qs(tournament_->name) : QString(), categories_, model_, this);
  sheet->open();
  return sheet;
}

ConflictsSheet* ControlDeskView::openConflicts() {
  auto* sheet = new ConflictsSheet(tournamentID_, model_, this);
  connect(sheet, &ConflictsSheet::resolved, this, [this] { load(); });
  sheet->open();
  return sheet;
}

void ControlDeskView::moveTournament(wire::TournamentStatus to) {
  // A question answered is hidden at once (and deleted later): only one
  // still on screen holds the next press.
  if (moving_ || (finishConfirm_ && finishConfirm_->isVisible())) return;
  using S = wire::TournamentStatus;
  // An archived tournament counts as finished here. Going to inProgress from either asks first;
  // the same target from draft or registration goes straight to runMove().
  const bool finished = tournament_ && (tournament_->status == S::finished || tournament_->status == S::archived);
  if (to == S::inProgress && finished) {
    finishConfirm_ = askToResume(this, [this] { runMove(S::inProgress); });
    // Answered by a button it only hides: gone, so that the next press asks again.
    connect(finishConfirm_, &QDialog::finished, finishConfirm_, &QObject::deleteLater);
    return;
  }
  if (to != S::finished) {
    runMove(to);
    return;
  }
  // Finishing freezes every category: always asked, also when all of them
  // are done.
  const QStringList open = kit::unfinishedCategories(categories_);
  // No open category leaves this empty and the question starts with the consequences. One, "A",
  // gives the singular sentence; two give the plural with "A, B".
  QString which;
  if (open.size() == 1) which = QStringLiteral("Todavía no termina la categoría %1. ").arg(open.front());
  if (open.size() > 1) {
    which = QStringLiteral("Todavía no terminan las categorías %1. ").arg(open.join(QStringLiteral(", ")));
  }
  finishConfirm_ = confirmDestructive(
      this, QStringLiteral("¿Finalizar el torneo?"),
      which + QStringLiteral("Al finalizar, todas sus categorías quedan como terminadas, sus partidos ya no se "
                             "pueden cambiar y nadie más se puede inscribir. Para corregir algo después, vuelve a "
                             "ponerlo en juego."),
      QStringLiteral("Finalizar torneo"), [this] { runMove(S::finished); });
  connect(finishConfirm_, &QDialog::finished, finishConfirm_, &QObject::deleteLater);
}

QCoro::Task<> ControlDeskView::runMove(wire::TournamentStatus to) {
  QPointer<ControlDeskView> self(this);
  // Set before the request leaves, so moveTournament() refuses further presses and the header's
  // buttons are disabled. Both are lifted only after the reload has returned, which keeps the old
  // status's buttons from being pressed in between.
  moving_ = true;
  header_->setMoving(true);
  setError({});
  auto r = co_await model_.api().updateTournamentStatus(tournamentID_, kit::qs(to));
  if (!self) co_return;
  if (r) {
    co_await load();
    if (!self) co_return;
  } else if (!r.error().isCancelled()) {
    error_->setMessage(kit::failureText(r.error()));  // the button is pressed again, not the desk reloaded
  }
  moving_ = false;
  header_->setMoving(false);
  emit moveFinished();
}

QString ControlDeskView::changesFromWebText(qint64 count) {
  // Both parts go in through one arg() call: 1 gives "1 cambio de la web por revisar", 3 gives "3
  // cambios de la web por revisar".
  return QStringLiteral("%1 %2 de la web por revisar")
      .arg(QString::number(count), count == 1 ? QStringLiteral("cambio") : QStringLiteral("cambios"));
}

// ---- export ----

QString ControlDeskView::exportFileNameFor(const QString& tournamentName) {
  // "/" would put the file in a folder; the rest are refused by common file
  // systems (a stick formatted elsewhere, a shared folder).
  QString name;
  name.reserve(tournamentName.size());
  for (QChar c : tournamentName) {
    const bool bad = c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' ||
                     c == u'>' || c == u'|' || c.category() == QChar::Other_Control;
    name.append(bad ? QChar(u'-') : c);
  }
  // Trimming follows the replacement, so a tab at the end has already become "-" and stays. "Copa
  // 3/4: final" gives "Copa 3-4- final.zavtorneo"; a name of blanks, "." or ".." gives
  // "torneo.zavtorneo".
  name = name.trimmed();
  if (name.isEmpty() || name == u"." || name == u"..") name = QStringLiteral("torneo");
  return name + kSuffix;
}

QString ControlDeskView::exportFileName() const {
  return exportFileNameFor(tournament_ ? kit::qs(tournament_->name) : QStringLiteral("torneo"));
}

namespace {

// Where an export is proposed: the documents folder when there is one, else
// the home folder (a missing folder would leave the dialog on the program's
// working folder).
QString exportFolder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

}  // namespace

void ControlDeskView::exportTournament() {
  auto* dialog = new QFileDialog(this, QStringLiteral("Exportar torneo"));
  // open() returns at once, so the dialog lives on the heap and deletes itself when closed,
  // whether a file was chosen or not.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilter(QStringLiteral("Torneo de Quelvas ZAV (*.zavtorneo)"));
  // Drops the dot, leaving "zavtorneo" as the suffix the dialog appends to a name typed without
  // one.
  dialog->setDefaultSuffix(kSuffix.mid(1));
  const QString folder = exportFolder();
  dialog->setDirectory(folder);
  dialog->selectFile(QDir(folder).filePath(exportFileName()));
  connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) {
    if (!file.isEmpty()) exportTo(file);
  });
  dialog->open();
}

QCoro::Task<> ControlDeskView::exportTo(QString path) {
  // The path may come from a caller other than the dialog, so the suffix is checked here as well:
  // "copa" becomes "copa.zavtorneo", while "copa.zavtorneo" is left alone.
  if (!path.endsWith(kSuffix)) path += kSuffix;
  QPointer<ControlDeskView> self(this);
  auto r = co_await model_.api().exportTournament(tournamentID_, path);
  if (!self) co_return;
  if (!r) {
    if (!r.error().isCancelled()) error_->setMessage(kit::failureText(r.error()));
  } else {
    // Only the file's name is shown, not its folder, which keeps the line short.
    exportLabel_->setText(QStringLiteral("Exportado en ") + QFileInfo(path).fileName());
    exportLine_->show();
  }
  // Sent after success, failure and cancellation alike, but not when the view has gone in the
  // meantime.
  emit exportFinished();
}

}  // namespace quelvas::ui
