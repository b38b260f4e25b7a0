#!/usr/bin/env python3
"""The statements the co_await check refuses, and those it lets through."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import co_await_temporaries as check  # noqa: E402

REFUSED = {
    "a conditional choosing a text": """
        QCoro::Task<bool> quit(int left) {
          co_return co_await ask(left == 1 ? QStringLiteral("uno") : QStringLiteral("%1").arg(left));
        }""",
    "a conditional beside the await": """
        QCoro::Task<> f(int n) { int r = use(n ? big() : small(), co_await nothing()); }""",
    "a conditional across lines": """
        QCoro::Task<> f(int n) {
          co_await ask(
              n == 1 ? a
                     : b);
        }""",
    "a closure passed on": """
        QCoro::Task<> f() { co_await run([s = text()] { return s.size(); }); }""",
    "a closure called after the await": """
        QCoro::Task<> f() { int r = co_await nothing() + [s = text()] { return 1; }(); }""",
    "a braced aggregate as the awaiter": """
        QCoro::Task<> f(QString s) { co_await Awaiter{s}; }""",
    "a braced argument": """
        QCoro::Task<> f() { auto r = co_await api.setResult(id, wire::ResultBody{{}, false}); }""",
    "in a condition": """
        QCoro::Task<> f() { if (!co_await ready() || !settle([d] { return d->done(); })) co_return; }""",
    "in a coroutine lambda": """
        auto f = [](Stage& s) -> QCoro::Task<QWidget*> { co_return co_await open(s.x ? a : b); };""",
}

ALLOWED = {
    "values named first": """
        QCoro::Task<bool> quit(int left) {
          const QString title = left == 1 ? QStringLiteral("uno") : QStringLiteral("%1").arg(left);
          std::function<int()> size = [s = text()] { return s.size(); };
          Awaiter awaiter{title};
          co_await awaiter;
          co_return co_await ask(title, std::move(size));
        }""",
    "a call's result and an empty list": """
        QCoro::Task<> f(int n) { co_await ask(QStringLiteral("%1").arg(n), {}); }""",
    "a block after the condition": """
        QCoro::Task<> f(bool b) {
          if (co_await ready()) {
            auto x = b ? 1 : 2;
            auto g = [x] { return x; };
          }
          while (!co_await ready()) { Holder h{1, 2}; }
        }""",
    "conditionals in texts and comments": """
        QCoro::Task<> f() {
          // a ? b : c
          co_await ask("¿Salir? [sí]", '?', R"(x ? y : z)");  /* [s] { } */
        }""",
    "a subscript and an attribute": """
        QCoro::Task<> f(QStringList l) { [[maybe_unused]] auto r = co_await ask(l[0], map["k"]); }""",
    "the statements around it": """
        QCoro::Task<> f(bool b) {
          auto x = b ? one() : two();
          co_await nothing();
          auto g = [x] { return x; };
        }""",
}


class CoAwaitCheck(unittest.TestCase):
    def test_refused(self):
        for name, code in REFUSED.items():
            with self.subTest(name):
                self.assertTrue(list(check.findings("t.cpp", code)), name)

    def test_allowed(self):
        for name, code in ALLOWED.items():
            with self.subTest(name):
                self.assertEqual(list(check.findings("t.cpp", code)), [], name)

    def test_names_the_line(self):
        found = list(check.findings("t.cpp", REFUSED["a conditional across lines"]))
        self.assertEqual(len(found), 1)
        self.assertTrue(found[0].startswith("t.cpp:4: a conditional"), found[0])


if __name__ == "__main__":
    unittest.main()
