// The task tool server reaching into the backend's routes.
#include "server/routes/task_attempts/requests.h"
