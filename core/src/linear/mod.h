#pragma once
// The Linear module in one include: the client and its errors, the issue
// records, the query texts, target resolution and the tree nodes.
#include "linear/client.h"
#include "linear/error.h"
#include "linear/issue.h"
#include "linear/json_read.h"
#include "linear/queries.h"
#include "linear/resolve.h"
#include "linear/tree.h"
