#include "core/server/server.hpp"

namespace quelvas::server {

void Server::routes() {
  mux_.handle(wire::routes::events, [this](Response& w, const Request& r) -> Result<> {
    handleEvents(w, r);
    return {};
  });
  apiRoutes();
  printRoutes();
  sessionRoutes();
  conflictRoutes();
}

}  // namespace quelvas::server
