-- Initial schema: the ten tables that travel to the publishing service and the
-- four local ones (ops, sync_state, conflicts, settings).

CREATE TABLE clubs (
  id         TEXT PRIMARY KEY,
  name       TEXT NOT NULL,
  slug       TEXT NOT NULL UNIQUE,
  short_name TEXT,
  city       TEXT
);

CREATE TABLE users (
  id             TEXT PRIMARY KEY,
  name           TEXT NOT NULL,
  club_id        TEXT REFERENCES clubs(id) ON DELETE SET NULL,
  ranking_points INTEGER NOT NULL DEFAULT 1200,
  has_account    INTEGER NOT NULL DEFAULT 0 CHECK (has_account IN (0, 1))
);
CREATE INDEX idx_users_name ON users(name);
CREATE INDEX idx_users_ranking ON users(ranking_points DESC);

CREATE TABLE tournaments (
  id                     TEXT PRIMARY KEY,
  name                   TEXT NOT NULL,
  slug                   TEXT NOT NULL UNIQUE,
  description            TEXT,
  date                   TEXT,
  end_date               TEXT,
  start_time             TEXT,
  status                 TEXT NOT NULL DEFAULT 'draft'
                         CHECK (status IN ('draft', 'registration', 'in_progress', 'finished', 'archived')),
  venue_name             TEXT,
  address                TEXT,
  city                   TEXT,
  maps_url               TEXT,
  registration_opens_at  TEXT,
  registration_closes_at TEXT,
  entry_fee_clp          INTEGER CHECK (entry_fee_clp IS NULL OR entry_fee_clp >= 0),
  contact_email          TEXT,
  contact_phone          TEXT,
  rules_md               TEXT,
  created_at             TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  updated_at             TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  CHECK (end_date IS NULL OR date IS NULL OR end_date >= date),
  CHECK (registration_opens_at IS NULL OR registration_closes_at IS NULL
         OR registration_closes_at >= registration_opens_at)
);

CREATE TABLE categories (
  id                     TEXT PRIMARY KEY,
  tournament_id          TEXT NOT NULL REFERENCES tournaments(id) ON DELETE CASCADE,
  name                   TEXT NOT NULL,
  description            TEXT,
  ordinal                INTEGER NOT NULL DEFAULT 0,
  max_players            INTEGER NOT NULL DEFAULT 16 CHECK (max_players > 0),
  group_size             INTEGER NOT NULL DEFAULT 4 CHECK (group_size BETWEEN 2 AND 8),
  format                 TEXT NOT NULL DEFAULT 'groups_bracket'
                         CHECK (format IN ('groups_bracket', 'single_elim', 'round_robin')),
  best_of_groups         INTEGER NOT NULL DEFAULT 5 CHECK (best_of_groups IN (3, 5, 7)),
  best_of_bracket        INTEGER NOT NULL DEFAULT 5 CHECK (best_of_bracket IN (3, 5, 7)),
  qualifiers_per_group   INTEGER NOT NULL DEFAULT 2 CHECK (qualifiers_per_group BETWEEN 1 AND 4),
  bracket_size           INTEGER CHECK (bracket_size IS NULL OR bracket_size IN (4, 8, 16, 32, 64, 128)),
  third_place            INTEGER NOT NULL DEFAULT 1 CHECK (third_place IN (0, 1)),
  self_registration      INTEGER NOT NULL DEFAULT 1 CHECK (self_registration IN (0, 1)),
  requires_approval      INTEGER NOT NULL DEFAULT 1 CHECK (requires_approval IN (0, 1)),
  registration_opens_at  TEXT,
  registration_closes_at TEXT,
  entry_fee_clp          INTEGER CHECK (entry_fee_clp IS NULL OR entry_fee_clp >= 0),
  closed_at              TEXT,
  CHECK (registration_opens_at IS NULL OR registration_closes_at IS NULL
         OR registration_closes_at >= registration_opens_at)
);
CREATE INDEX idx_categories_tournament ON categories(tournament_id, ordinal, name);

CREATE TABLE registrations (
  id            TEXT PRIMARY KEY,
  tournament_id TEXT NOT NULL REFERENCES tournaments(id) ON DELETE CASCADE,
  category_id   TEXT NOT NULL REFERENCES categories(id) ON DELETE CASCADE,
  user_id       TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  status        TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'approved', 'rejected')),
  requested_at  TEXT NOT NULL,
  reviewed_at   TEXT,
  UNIQUE (tournament_id, category_id, user_id)
);
CREATE INDEX idx_registrations_category ON registrations(category_id, status);

CREATE TABLE groups (
  id          TEXT PRIMARY KEY,
  category_id TEXT NOT NULL REFERENCES categories(id) ON DELETE CASCADE,
  name        TEXT NOT NULL,
  UNIQUE (category_id, name)
);

CREATE TABLE group_members (
  group_id TEXT NOT NULL REFERENCES groups(id) ON DELETE CASCADE,
  user_id  TEXT NOT NULL REFERENCES users(id) ON DELETE RESTRICT,
  seed     INTEGER NOT NULL CHECK (seed > 0),
  PRIMARY KEY (group_id, user_id),
  UNIQUE (group_id, seed)
);

CREATE TABLE group_matches (
  id           TEXT PRIMARY KEY,
  group_id     TEXT NOT NULL REFERENCES groups(id) ON DELETE CASCADE,
  round        INTEGER NOT NULL CHECK (round > 0),
  p1_id        TEXT REFERENCES users(id) ON DELETE RESTRICT,
  p2_id        TEXT REFERENCES users(id) ON DELETE RESTRICT,
  p1_score     INTEGER,
  p2_score     INTEGER,
  sets         TEXT CHECK (sets IS NULL OR (json_valid(sets) AND json_type(sets) = 'array')),
  played_at    TEXT,
  scheduled_at TEXT,
  table_no     INTEGER CHECK (table_no IS NULL OR table_no > 0),
  CHECK (p1_id IS NULL OR p2_id IS NULL OR p1_id <> p2_id)
);
CREATE INDEX idx_group_matches_group ON group_matches(group_id, round);

CREATE TABLE brackets (
  id          TEXT PRIMARY KEY,
  category_id TEXT NOT NULL UNIQUE REFERENCES categories(id) ON DELETE CASCADE,
  type        TEXT NOT NULL DEFAULT 'single_elim' CHECK (type IN ('single_elim'))
);

CREATE TABLE bracket_matches (
  id            TEXT PRIMARY KEY,
  bracket_id    TEXT NOT NULL REFERENCES brackets(id) ON DELETE CASCADE,
  round         INTEGER NOT NULL CHECK (round >= 0),
  position      INTEGER NOT NULL CHECK (position > 0),
  p1_id         TEXT REFERENCES users(id) ON DELETE RESTRICT,
  p2_id         TEXT REFERENCES users(id) ON DELETE RESTRICT,
  p1_source     TEXT NOT NULL CHECK (p1_source IN
                  ('seed', 'group_winner', 'bracket_winner', 'bye', 'play_in_winner', 'bracket_loser')),
  p2_source     TEXT NOT NULL CHECK (p2_source IN
                  ('seed', 'group_winner', 'bracket_winner', 'bye', 'play_in_winner', 'bracket_loser')),
  p1_source_ref TEXT,
  p2_source_ref TEXT,
  winner_id     TEXT REFERENCES users(id) ON DELETE RESTRICT,
  p1_score      INTEGER,
  p2_score      INTEGER,
  sets          TEXT CHECK (sets IS NULL OR (json_valid(sets) AND json_type(sets) = 'array')),
  played_at     TEXT,
  scheduled_at  TEXT,
  table_no      INTEGER CHECK (table_no IS NULL OR table_no > 0),
  UNIQUE (bracket_id, round, position)
);

CREATE TABLE ops (
  id            TEXT PRIMARY KEY,
  tournament_id TEXT NOT NULL REFERENCES tournaments(id) ON DELETE CASCADE,
  device_seq    INTEGER NOT NULL CHECK (device_seq > 0),
  kind          TEXT NOT NULL,
  args          TEXT NOT NULL CHECK (json_valid(args)),
  changes       TEXT NOT NULL CHECK (json_valid(changes) AND json_type(changes) = 'array'),
  created_at    TEXT NOT NULL,
  actor_user_id TEXT NOT NULL,
  pushed_at     TEXT,
  server_seq    INTEGER,
  last_error    TEXT,
  UNIQUE (tournament_id, device_seq)
);
CREATE INDEX idx_ops_pending ON ops(tournament_id, device_seq) WHERE pushed_at IS NULL;

CREATE TABLE sync_state (
  tournament_id   TEXT PRIMARY KEY REFERENCES tournaments(id) ON DELETE CASCADE,
  last_server_seq INTEGER NOT NULL DEFAULT 0,
  last_push_at    TEXT,
  last_pull_at    TEXT,
  last_error      TEXT,
  last_error_at   TEXT
);

CREATE TABLE conflicts (
  id            TEXT PRIMARY KEY,
  tournament_id TEXT NOT NULL REFERENCES tournaments(id) ON DELETE CASCADE,
  server_seq    INTEGER NOT NULL,
  origin        TEXT NOT NULL,
  kind          TEXT,
  changes       TEXT NOT NULL CHECK (json_valid(changes)),
  local_rows    TEXT NOT NULL CHECK (json_valid(local_rows)),
  detected_at   TEXT NOT NULL,
  resolved_at   TEXT,
  decision      TEXT CHECK (decision IS NULL OR decision IN ('accepted', 'discarded')),
  UNIQUE (tournament_id, server_seq)
);
CREATE INDEX idx_conflicts_open ON conflicts(tournament_id) WHERE resolved_at IS NULL;

CREATE TABLE settings (
  key   TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
