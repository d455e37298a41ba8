// A low family that reaches up into a higher one.
#include "services/attempts/container/container_service.h"
