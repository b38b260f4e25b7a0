#include <QTest>
#include <ctime>

#include "app/kit/format.hpp"

using namespace quelvas::kit;

// The computer's own zone must not matter: every case runs under these.
static const char* const kZones[] = {"UTC", "Pacific/Honolulu", "Asia/Tokyo"};

class FormatTest : public QObject {
  Q_OBJECT

 private:
  static void inZone(const char* zone) {
    qputenv("TZ", zone);
    tzset();
  }

 private slots:
  void formatDate_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("date") << "2025-03-07" << "7 de marzo 2025";
    // Only the first ten characters are read: the day written, not the day
    // of that instant in Santiago.
    QTest::newRow("instant") << "2025-03-07T02:30:00Z" << "7 de marzo 2025";
    QTest::newRow("december") << "2025-12-01" << "1 de diciembre 2025";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("word") << "mañana" << "mañana";
    QTest::newRow("month 13") << "2025-13-01" << "2025-13-01";
    QTest::newRow("short") << "2025-03" << "2025-03";
    QTest::newRow("combining accents count as one character") << "2025-03-0e\u0301" << "2025-03-0e\u0301";
  }
  void formatDate() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    for (const char* zone : kZones) {
      inZone(zone);
      QCOMPARE(quelvas::kit::formatDate(text), shown);
    }
  }

  void formatTime_data() {
    QTest::addColumn<QString>("instant");
    QTest::addColumn<QString>("shown");
    QTest::newRow("summer, UTC-3") << "2025-01-15T03:05:00Z" << "00:05";
    QTest::newRow("winter, UTC-4") << "2025-07-15T14:30:00Z" << "10:30";
  }
  void formatTime() {
    QFETCH(QString, instant);
    QFETCH(QString, shown);
    for (const char* zone : kZones) {
      inZone(zone);
      QCOMPARE(quelvas::kit::formatTime(QDateTime::fromString(instant, Qt::ISODate)), shown);
    }
  }

  // A time on Santiago's clock: one the clock jumps over moves to the next
  // minute that exists; one it reads twice is the first reading.
  void chileTime_data() {
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QDateTime>("instant");
    // Clocks in Santiago jumped from 00:00 to 01:00 on 8 September 2024.
    QTest::newRow("skipped") << QDate(2024, 9, 8) << QTime(0, 30) << QDateTime(QDate(2024, 9, 8), QTime(4, 0), Qt::UTC);
    QTest::newRow("the day after") << QDate(2024, 9, 9) << QTime(0, 30)
                                   << QDateTime(QDate(2024, 9, 9), QTime(3, 30), Qt::UTC);
    // And went back from 00:00 to 23:00 on 5 April 2025: 23:30 came twice.
    QTest::newRow("twice") << QDate(2025, 4, 5) << QTime(23, 30) << QDateTime(QDate(2025, 4, 6), QTime(2, 30), Qt::UTC);
    QTest::newRow("before the clock goes back") << QDate(2025, 4, 5) << QTime(22, 30)
                                                << QDateTime(QDate(2025, 4, 6), QTime(1, 30), Qt::UTC);
    QTest::newRow("winter") << QDate(2025, 7, 15) << QTime(10, 0) << QDateTime(QDate(2025, 7, 15), QTime(14, 0), Qt::UTC);
    QTest::newRow("seconds dropped") << QDate(2025, 7, 15) << QTime(10, 0, 59)
                                     << QDateTime(QDate(2025, 7, 15), QTime(14, 0), Qt::UTC);
  }
  void chileTime() {
    QFETCH(QDate, day);
    QFETCH(QTime, time);
    QFETCH(QDateTime, instant);
    for (const char* zone : kZones) {
      inZone(zone);
      QCOMPARE(quelvas::kit::chileTime(day, time).toUTC(), instant);
    }
  }

  // Today is Santiago's day by the clock a test sets.
  void today() {
    // 16 July, 01:30 UTC: still the 15th in Santiago.
    quelvas::kit::setClock(QDateTime(QDate(2025, 7, 16), QTime(1, 30), Qt::UTC));
    for (const char* zone : kZones) {
      inZone(zone);
      QCOMPARE(quelvas::kit::today(), QDate(2025, 7, 15));
    }
    quelvas::kit::setClock({});
    QVERIFY(qAbs(quelvas::kit::now().secsTo(QDateTime::currentDateTimeUtc())) < 60);
  }

  void statusLabel_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("label");
    QTest::newRow("draft") << "draft" << "Borrador";
    QTest::newRow("registration") << "registration" << "Inscripciones abiertas";
    QTest::newRow("in_progress") << "in_progress" << "En juego";
    QTest::newRow("finished") << "finished" << "Finalizado";
    QTest::newRow("archived") << "archived" << "Archivado";
    // Not a status: no label.
    QTest::newRow("capitals") << "IN_PROGRESS" << "";
    QTest::newRow("unknown") << "cancelled" << "";
  }
  void statusLabel() {
    QFETCH(QString, code);
    QFETCH(QString, label);
    auto status = quelvas::wire::enumOf<quelvas::wire::TournamentStatus>(code.toStdString());
    QCOMPARE(status.has_value(), !label.isEmpty());
    if (status) QCOMPARE(quelvas::kit::statusLabel(*status), label);
  }

  // Every stage the core's placement gives, in the bracket's words.
  void stageLabel_data() {
    QTest::addColumn<QString>("stage");
    QTest::addColumn<QString>("lostIn");
    QTest::addColumn<QString>("label");
    QTest::newRow("final") << "final" << "" << "Final";
    QTest::newRow("third place") << "third_place" << "" << "3er lugar";
    QTest::newRow("play-in") << "play_in" << "" << "Repechaje";
    QTest::newRow("out in a known round") << "bracket" << "Cuartos de final" << "Cuartos de final";
    QTest::newRow("out in an unknown round") << "bracket" << "" << "Llave";
    QTest::newRow("still playing") << "alive" << "" << "Sigue en juego";
    QTest::newRow("out in the groups") << "group" << "" << "Grupos";
    // The round lost names only a bracket exit.
    QTest::newRow("finalist") << "final" << "Semifinal" << "Final";
    QTest::newRow("unknown, unchanged") << "walkover" << "" << "walkover";
    QTest::newRow("none") << "" << "" << "";
  }
  void stageLabel() {
    QFETCH(QString, stage);
    QFETCH(QString, lostIn);
    QFETCH(QString, label);
    QCOMPARE(quelvas::kit::stageLabel(stage, lostIn), label);
  }
};

QTEST_GUILESS_MAIN(FormatTest)
#include "format_test.moc"
