// quelvas-standin: the local stand-in of the operator's online services.
// Prints one JSON line {"api", "base", "email", "port"} on standard output once it
// listens on 127.0.0.1, then serves until SIGINT or SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "tools/publish/publish.hpp"
#include "tools/standin/standin.hpp"

namespace {

constexpr std::string_view kUsage =
    "Uso de quelvas-standin:\n"
    "  --port N          puerto en 127.0.0.1 (0: uno libre; por omisión 0)\n"
    "  --email CORREO    correo de la cuenta de prueba\n"
    "  --password CLAVE  clave de la cuenta de prueba (o la variable QUELVAS_DEMO_PASSWORD)\n"
    "  --name NOMBRE     nombre de la cuenta de prueba (por omisión \"Organizador de prueba\")\n"
    "  --role ROL        rol de la cuenta de prueba (por omisión \"admin\")\n"
    "  --access-ttl S    vida del token de acceso en segundos (por omisión 900)\n"
    "Sin correo y clave no hay cuenta de prueba.\n";

int usage(int status) {
  // data() is null-terminated here because the view covers a whole literal. Help goes to stderr,
  // which leaves stdout to the JSON line.
  std::fputs(kUsage.data(), stderr);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  quelvas::standin::Standin::Options opts;
  quelvas::standin::User demo{"", "", "", "Organizador de prueba", "admin"};
  // Read before the arguments, so --password overrides the variable.
  if (const char* p = std::getenv("QUELVAS_DEMO_PASSWORD")) demo.password = p;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "-h" || a == "--help") return usage(0);
    // The options from here on take a value, so a last argument without one is an error; help was
    // handled above because it takes none.
    if (i + 1 >= argc) return usage(2);
    std::string v = argv[++i];
    if (a == "--port") {
      opts.port = std::atoi(v.c_str());
    } else if (a == "--email") {
      demo.email = v;
    } else if (a == "--password") {
      demo.password = v;
    } else if (a == "--name") {
      demo.name = v;
    } else if (a == "--role") {
      demo.role = v;
    } else if (a == "--access-ttl") {
      opts.accessLifetime = std::chrono::seconds(std::atol(v.c_str()));
    } else {
      return usage(2);
    }
  }

  // Signals are taken by sigwait below, in this thread only.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Blocked before start() creates threads, because new threads inherit this mask. Otherwise a
  // signal could reach a server thread and end the process by its default action.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  quelvas::standin::Standin s(opts);
  if (!demo.email.empty() && !demo.password.empty()) {
    // A fixed id keeps the demo account the same from one run to the next.
    demo.id = "6f1c2a4e-8b3d-4e5f-9a7b-1c2d3e4f5a6b";
    s.addUser(demo);
  } else {
    std::cerr << "quelvas-standin: sin --email y --password no hay cuenta de prueba\n";
  }
  // The publishing service answers on the same port under "/api".
  quelvas::publish::Publisher publisher;
  // Attached before start(), so the routes exist when the first connection is served.
  publisher.attach(s.http(), "/api");
  int port = s.start();
  if (port < 0) {
    std::cerr << "quelvas-standin: no se pudo abrir el puerto\n";
    return 1;
  }
  nlohmann::json line{{"api", s.base() + "/api"}, {"base", s.base()}, {"email", demo.email}, {"port", port}};
  // endl flushes, so a parent process reading a pipe sees the line at once.
  std::cout << line.dump() << std::endl;

  int sig = 0;
  sigwait(&stopSignals, &sig);
  // Stops serving while publisher still exists: it is declared after s and destroyed before it,
  // yet the handlers point to it.
  s.stop();
  return 0;
}
