#pragma once

namespace kivo::devservice {

class Router;

// POST /oauth2/token, GET /forgetInit, GET /account/userinfo.
void RegisterAccountRoutes(Router& router);

}  // namespace kivo::devservice
