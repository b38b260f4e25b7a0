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
