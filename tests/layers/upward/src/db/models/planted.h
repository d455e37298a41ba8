// A record header that reaches up into the services.
#pragma once

#include "services/attempts/container/container_service.h"
