// The printable sheets: "GET /v1/print/{kind}" renders one category's round
// sheet, group tables or bracket as an HTML page for printing. The export
// route is registered here too (export.cpp).
#include "core/server/sheets.hpp"

#include <date/tz.h>
#include <fmt/format.h>

#include <charconv>
#include <kainjow/mustache.hpp>
#include <map>
#include <span>
#include <stdexcept>

#include "core/embed.hpp"
#include "core/server/handlers.hpp"
#include "core/server/server.hpp"

namespace quelvas::server::sheet_templates {
std::span<const embed::File> files();
}

namespace quelvas::server {

namespace mu = kainjow::mustache;
using namespace std::chrono;

// ---- zone and times ----

seconds SheetZone::offsetAt(system_clock::time_point t) const {
  if (!tz) return hours(-3);
  return tz->get_info(time_point_cast<seconds>(t)).offset;
}

SheetZone loadSheetZone(std::string_view name) {
  try {
    const date::time_zone* tz = date::locate_zone(name);
    // Reads the zone's rules now rather than on a request.
    (void)tz->get_info(time_point_cast<seconds>(system_clock::now()));
    return {tz, std::string(name)};
  } catch (const std::exception&) {
    return {nullptr, "CLT"};
  }
}

const SheetZone& sheetZone() {
  static const SheetZone z = loadSheetZone("America/Santiago");
  return z;
}

namespace {

struct civil {
  int year, month, day, hour, minute;
};

civil civilIn(const SheetZone& z, system_clock::time_point t) {
  auto local = time_point_cast<seconds>(t) + z.offsetAt(t);
  auto days = floor<std::chrono::days>(local);
  year_month_day ymd{days};
  hh_mm_ss hms{local - days};
  return {int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())), int(hms.hours().count()),
          int(hms.minutes().count())};
}

}  // namespace

std::string sheetHour(const SheetZone& z, std::string_view instant) {
  auto t = parseInstant(instant);
  if (!t) return {};
  civil c = civilIn(z, *t);
  return fmt::format("{:02d}:{:02d}", c.hour, c.minute);
}

std::string sheetStamp(const SheetZone& z, system_clock::time_point t) {
  civil c = civilIn(z, t);
  return fmt::format("{:02d}-{:02d}-{:04d} {:02d}:{:02d}", c.day, c.month, c.year, c.hour, c.minute);
}

std::string sheetDay(std::string_view date) {
  auto digits = [&](size_t from, size_t n) {
    for (size_t i = from; i < from + n; ++i) {
      if (date[i] < '0' || date[i] > '9') return false;
    }
    return true;
  };
  if (date.size() != 10 || date[4] != '-' || date[7] != '-' || !digits(0, 4) || !digits(5, 2) || !digits(8, 2)) {
    return std::string(date);
  }
  return fmt::format("{}-{}-{}", date.substr(8, 2), date.substr(5, 2), date.substr(0, 4));
}

// ---- templates ----

namespace {

constexpr std::string_view kHeadTag = "{{> page-head}}";

struct parsedSheets {
  std::map<std::string, mu::mustache, std::less<>> byKind;
  std::optional<Error> err;
};

std::optional<std::string_view> embedded(std::string_view name) {
  for (const auto& f : sheet_templates::files()) {
    if (f.name == name) return f.data;
  }
  return std::nullopt;
}

// Each sheet with the shared page head put in place of its tag, parsed.
parsedSheets parseAll() {
  parsedSheets out;
  auto head = embedded("page-head.html.mustache");
  if (!head) {
    out.err = Error::plain("plantilla page-head: no está en el programa");
    return out;
  }
  for (std::string_view kind : kSheetKinds) {
    auto text = embedded(std::string(kind) + ".html.mustache");
    if (!text) {
      out.err = Error::plain(fmt::format("plantilla {}: no está en el programa", kind));
      return out;
    }
    std::string full(*text);
    if (auto at = full.find(kHeadTag); at != std::string::npos) full.replace(at, kHeadTag.size(), *head);
    mu::mustache m(full);
    if (!m.is_valid()) {
      out.err = Error::plain(fmt::format("plantilla {}: {}", kind, m.error_message()));
      return out;
    }
    out.byKind.emplace(std::string(kind), std::move(m));
  }
  return out;
}

const parsedSheets& sheets() {
  static const parsedSheets s = parseAll();
  return s;
}

// A JSON value as template data: null and false are both "nothing" for a
// section; numbers become their decimal text.
mu::data toData(const Json& j) {
  switch (j.type()) {
    case Json::value_t::object: {
      mu::data o{mu::data::type::object};
      for (const auto& [k, v] : j.items()) o.set(k, toData(v));
      return o;
    }
    case Json::value_t::array: {
      mu::data l{mu::data::type::list};
      for (const auto& v : j) l.push_back(toData(v));
      return l;
    }
    case Json::value_t::string:
      return mu::data(j.get<std::string>());
    case Json::value_t::boolean:
      return mu::data(j.get<bool>());
    case Json::value_t::null:
    case Json::value_t::discarded:
      return mu::data(false);
    default:
      return mu::data(j.dump());
  }
}

// The helper functions every sheet may call. Mustache passes no arguments,
// so each is a section that renders its own text (or reads the slot it
// stands in) first and works on the result; what they give is already
// escaped.
void addHelpers(mu::data& root, const SheetZone& z) {
  // {{#hour}}instant{{/hour}}: HH:MM in the sheet zone, empty when none.
  root.set("hour", mu::lambda2{[&z](const std::string& text, const mu::renderer& render) {
             return sheetHour(z, render(text));
           }});
  // {{#inc}}i{{/inc}}: i + 1.
  root.set("inc", mu::lambda2{[](const std::string& text, const mu::renderer& render) -> std::string {
             std::string s = render(text);
             int64_t i = 0;
             auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), i);
             if (ec != std::errc() || p != s.data() + s.size()) return {};
             return std::to_string(i + 1);
           }});
  // {{#deref}}n{{/deref}}: the number, or empty for none.
  root.set("deref", mu::lambda2{[](const std::string& text, const mu::renderer& render) { return render(text); }});
  // Inside a slot, {{#name}}{{/name}}: the player's name, else the place's
  // label, else an em dash.
  root.set("name", mu::lambda2{[](const std::string&, const mu::renderer& render) -> std::string {
             std::string n = render("{{#player}}{{name}}{{/player}}");
             if (!n.empty()) return n;
             n = render("{{source_label}}");
             return n.empty() ? "—" : n;
           }});
  // Inside a match, {{#score}}{{/score}}: its sets as "3–1" once it is
  // played. A match without a result prints none: neither a pending one nor
  // a draft, not even an emptied draft, which is stored as 0 and 0.
  root.set("score", mu::lambda2{[](const std::string&, const mu::renderer& render) -> std::string {
             if (render("{{status}}") != "played") return {};
             std::string p1 = render("{{p1_score}}");
             if (p1.empty()) return {};
             return p1 + "–" + render("{{p2_score}}");
           }});
  // {{#day}}date{{/day}}: a YYYY-MM-DD date as DD-MM-YYYY, as the printing
  // stamp beside it is written; any other text as it is.
  root.set("day", mu::lambda2{[](const std::string& text, const mu::renderer& render) {
             return sheetDay(render(text));
           }});
  // Inside a slot of a match, {{#isWinner}}...{{/isWinner}}: its text when
  // the slot has a player and that player is the match's winner.
  root.set("isWinner", mu::lambda2{[](const std::string& text, const mu::renderer& render) -> std::string {
             std::string player = render("{{#player}}{{id}}{{/player}}");
             std::string winner = render("{{winner_id}}");
             if (player.empty() || winner.empty() || player != winner) return {};
             return render(text);
           }});
}

}  // namespace

Result<> sheetTemplatesReady() {
  const auto& s = sheets();
  if (s.err) return contract::fail(*s.err);
  return {};
}

Result<std::string> renderSheet(std::string_view kind, const Json& page, const SheetZone& z) {
  const auto& s = sheets();
  if (s.err) return contract::fail(*s.err);
  auto it = s.byKind.find(kind);
  if (it == s.byKind.end()) return contract::fail(Error::plain(fmt::format("plantilla {}: no existe", kind)));
  mu::data root = toData(page);
  addHelpers(root, z);
  // The parsed template is shared; rendering keeps state in it, so each
  // request renders its own copy.
  mu::mustache m = it->second;
  std::string html = m.render(root);
  if (!m.is_valid()) return contract::fail(Error::plain(fmt::format("plantilla {}: {}", kind, m.error_message())));
  return html;
}

// ---- the handler ----

namespace {

// The text as a whole integer (an optional sign and digits); nothing else.
std::optional<int64_t> atoi(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

Result<> print(Server& api, Response& w, const Request& r) {
  std::string categoryID = r.query("category_id");
  std::string kind = r.param("kind");
  // Every part of the page from one read of the database.
  auto content = api.viewed([&](Reads& v) -> Result<Json> {
    auto cat = v.category(categoryID);
    if (!cat) return std::unexpected(cat.error());
    auto t = v.tournament(cat->tournament_id, false);
    if (!t) return std::unexpected(t.error());

    Json page = Json::object();
    page["Tournament"] = toJson(*t);
    page["Category"] = toJson(*cat);
    page["Generated"] = sheetStamp(sheetZone(), api.now());

    if (kind == "bracket") {
      auto b = v.bracket(categoryID);
      if (!b) return std::unexpected(b.error());
      page["Bracket"] = toJson(*b);
    } else if (kind == "round-sheet") {
      store::Value cv(categoryID);
      auto round = atoi(r.query("round"));
      std::vector<store::Value> args{cv};
      std::string clause = "WHERE stage = 'group' AND category_id = ?";
      if (round) {
        clause += " AND round = ?";
        args.emplace_back(*round);
        // The heading names the round only when it is not zero.
        if (*round != 0) page["Round"] = std::to_string(*round);
      }
      clause += " ORDER BY round, group_name COLLATE group_order, scheduled_at, table_no";
      auto ms = v.matches(clause, args);
      if (!ms) return std::unexpected(ms.error());
      page["Matches"] = toJson(*ms);
      Json cols = Json::array();
      for (int64_t i = 0; i < cat->best_of_groups; ++i) cols.push_back(i);
      page["SetCols"] = std::move(cols);
    } else if (kind == "groups") {
      auto st = v.standings(categoryID);
      if (!st) return std::unexpected(st.error());
      page["Standings"] = toJson(*st);
    } else {
      return contract::fail("INVALID_INPUT", "se imprime round-sheet, groups o bracket");
    }
    return page;
  });
  if (!content) return std::unexpected(content.error());

  auto html = renderSheet(kind, *content);
  if (!html) return std::unexpected(html.error());
  w.status = 200;
  w.contentType = "text/html; charset=utf-8";
  w.body = std::move(*html);
  return {};
}

}  // namespace quelvas::server
