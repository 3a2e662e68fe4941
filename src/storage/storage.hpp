#pragma once
// The local database: opening and migrating storage.sqlite, the database thread and its
// handle, the connection wrapper, and the stored records.

#include "storage/agent.hpp"
#include "storage/cashbox.hpp"
#include "storage/connection.hpp"
#include "storage/coworker.hpp"
#include "storage/db_error.hpp"
#include "storage/document.hpp"
#include "storage/error.hpp"
#include "storage/executor.hpp"
#include "storage/fiscal_drive.hpp"
#include "storage/good.hpp"
#include "storage/model.hpp"
#include "storage/open.hpp"
#include "storage/setting.hpp"
#include "storage/statement.hpp"
#include "storage/supplier.hpp"
