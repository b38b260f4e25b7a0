// The new-tournament form's plan line against the draw itself: the core's
// tournament service, in this process on a database of its own, draws the
// groups of every cupo from 2 to 128 players for each group size the form
// offers, and the bracket alone of every such cupo for the automatic size and
// each fixed size the form offers; the plan must give the groups, their sizes and matches, and
// the bracket's size, play-in and played matches that the draw made.
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include "app/kit/category_drafts.hpp"
#include "core/flow/service.hpp"
#include "core/store/store.hpp"

using namespace quelvas;
using kit::CategoryDraft;

namespace {

constexpr int kMostPlayers = 128;
const std::string kTournament = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

// The text of a failed draw; empty for one that worked.
QByteArray failure(const Result<>& r) { return r ? QByteArray() : QByteArray::fromStdString(r.error().text()); }

std::string idOf(int n) { return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')).toStdString(); }

}  // namespace

class PlanDrawTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  std::unique_ptr<store::Database> db_;
  std::unique_ptr<flow::Service> svc_;
  int ids_ = 1000;  // ids of categories, above those of players

  // A category with the first `players` of the catalogue approved in it.
  std::string category(const std::string& format, int64_t groupSize, int players, std::optional<int64_t> bracket) {
    const int number = ++ids_;
    const std::string id = idOf(number);
    auto made = db_->exec(
        "INSERT INTO categories (id, tournament_id, name, format, group_size, qualifiers_per_group, bracket_size, "
        "third_place) VALUES (?, ?, ?, ?, ?, 2, ?, 1)",
        {id, kTournament, "Cat " + id, format, groupSize, store::Value(bracket)});
    // The first `players` of the catalogue, approved, in one statement.
    auto enrolled = db_->exec(
        "INSERT INTO registrations (id, tournament_id, category_id, user_id, status, requested_at) "
        "SELECT printf('%08d-0000-4000-9000-%012d', ?, row_number() OVER (ORDER BY id)), ?, ?, id, 'approved', "
        "'2026-01-01T10:00:00Z' FROM (SELECT id FROM users ORDER BY id LIMIT ?)",
        {number, kTournament, id, players});
    return made && enrolled && *enrolled == players ? id : std::string();
  }

  qint64 count(const std::string& sql, const std::string& category) {
    auto r = db_->query_one(sql, {category});
    return r && *r ? (**r)[0].as_int() : -1;
  }

  // Whether the plan's figure is the draw's; says which otherwise.
  static bool same(const QByteArray& where, const char* what, qint64 planned, qint64 drawn) {
    if (planned != drawn) qWarning("%s: %s planned %lld, drawn %lld", where.constData(), what, planned, drawn);
    return planned == drawn;
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    auto db = store::Open(dir_.filePath("quelvas.db").toStdString());
    QVERIFY2(db, db ? "" : db.error().text().c_str());
    db_ = std::move(*db);
    // A scratch database: no waiting on the disk for each draw.
    QVERIFY(db_->exec("PRAGMA synchronous = OFF"));
    svc_ = std::make_unique<flow::Service>(*db_);
    svc_->SetActor("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
    QVERIFY(db_->exec("INSERT INTO tournaments (id, name, slug) VALUES (?, 'Copa', 'copa')", {kTournament}));
    for (int i = 1; i <= kMostPlayers; ++i) {
      QVERIFY(db_->exec("INSERT INTO users (id, name, ranking_points) VALUES (?, ?, ?)",
                        {idOf(i), "Jugador " + std::to_string(i), int64_t{3000 - i}}));
    }
  }

  // Groups and group matches, with groups and bracket and with groups alone.
  void groupsAsDrawn() {
    for (const qint64 size : CategoryDraft::groupSizeOptions) {
      for (int players = 2; players <= kMostPlayers; ++players) {
        const QByteArray where = QStringLiteral("%1 players, groups of %2").arg(players).arg(size).toUtf8();
        const std::string cat = category("groups_bracket", size, players, std::nullopt);
        QVERIFY2(!cat.empty(), where);
        auto drawn = svc_->GenerateGroups(cat, false);
        QVERIFY2(drawn, (where + ": " + failure(drawn)).constData());
        const std::string sizes =
            "SELECT COUNT(*) AS n FROM group_members m JOIN groups g ON g.id = m.group_id WHERE g.category_id = ? "
            "GROUP BY g.id";

        CategoryDraft draft;
        draft.maxPlayers = players;
        draft.groupSize = size;
        for (const auto format : {CategoryDraft::Format::groupsBracket, CategoryDraft::Format::roundRobin}) {
          draft.format = format;
          const CategoryDraft::Plan plan = draft.plan();
          QVERIFY(same(where, "groups", plan.groups, count("SELECT COUNT(*) FROM groups WHERE category_id = ?", cat)));
          QVERIFY(same(where, "group matches", plan.groupMatches,
                       count("SELECT COUNT(*) FROM group_matches m JOIN groups g ON g.id = m.group_id "
                             "WHERE g.category_id = ?",
                             cat)));
          QVERIFY(same(where, "largest group", plan.groupSize, count("SELECT MAX(n) FROM (" + sizes + ")", cat)));
          QVERIFY(same(where, "smaller groups", plan.smallerGroups,
                       count("WITH s AS (" + sizes + ") SELECT COUNT(*) FROM s WHERE n < (SELECT MAX(n) FROM s)",
                             cat)));
        }
        // Two qualifiers a group: the top two of each table (all of a group of two).
        draft.format = CategoryDraft::Format::groupsBracket;
        QVERIFY(same(where, "qualifiers", draft.plan().qualifiers,
                     count("SELECT SUM(MIN(n, 2)) FROM (" + sizes + ")", cat)));
      }
    }
  }

  // The bracket the draw makes for a number of entrants, automatic or of a
  // fixed size: its size, its play-in and the matches actually played (a
  // first-round match against a bye is decided without playing; the
  // third-place match only when both semifinals can give a loser).
  void bracketAsDrawn() {
    std::vector<std::optional<int64_t>> sizes{std::nullopt};
    for (const qint64 size : CategoryDraft::bracketSizeOptions) sizes.push_back(size);
    for (const std::optional<int64_t> fixed : sizes) {
      // A fixed size takes up to twice its places (a play-in round); one more
      // the draw refuses.
      const int most = fixed ? std::min(int(2 * *fixed + 1), kMostPlayers) : kMostPlayers;
      for (int players = 2; players <= most; ++players) {
        const QByteArray where = QStringLiteral("%1 players, bracket %2")
                                     .arg(players)
                                     .arg(fixed ? QString::number(*fixed) : QStringLiteral("automatic"))
                                     .toUtf8();
        const std::string cat = category("single_elim", 4, players, fixed);
        QVERIFY2(!cat.empty(), where);
        auto drawn = svc_->GenerateBracket(cat);
        if (fixed && players > 2 * *fixed) {
          QVERIFY2(!drawn, where);
          continue;
        }
        QVERIFY2(drawn, (where + ": " + failure(drawn)).constData());

        CategoryDraft draft;
        draft.maxPlayers = players;
        draft.format = CategoryDraft::Format::singleElim;
        if (fixed) draft.bracketSize = *fixed;
        const CategoryDraft::Plan plan = draft.plan();
        const std::string matches =
            "SELECT COUNT(*) FROM bracket_matches m JOIN brackets b ON b.id = m.bracket_id WHERE b.category_id = ?";
        const qint64 rounds = count(
            "SELECT MAX(m.round) FROM bracket_matches m JOIN brackets b ON b.id = m.bracket_id "
            "WHERE b.category_id = ? AND m.round < 999",
            cat);
        QVERIFY(same(where, "bracket size", plan.bracketSize, qint64(1) << rounds));
        QVERIFY(same(where, "play-in", plan.playInMatches, count(matches + " AND m.round = 0", cat)));
        QVERIFY(same(where, "matches played", plan.bracketMatches,
                     count(matches + " AND m.p1_source <> 'bye' AND m.p2_source <> 'bye'", cat)));
        QVERIFY(same(where, "third place", plan.thirdPlace, count(matches + " AND m.round = 999", cat)));
      }
    }
  }
};

QTEST_GUILESS_MAIN(PlanDrawTest)
#include "plan_draw_test.moc"
