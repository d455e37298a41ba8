// Includes the layers below allow: none of these is reported.
#include "db/pool.h"
#include "services/attempts/container/container_service.h"
#include "services/files/walker/walker.h"
#include "tests/support/temp_dir.h"
#include "utils/text/text.h"
