// The commands of the "Storage" group. A command is added by adding its row here.

#include <array>

#include "rest_api/storage_routes/catalogue.hpp"
#include "rest_api/storage_routes/commands.hpp"
#include "rest_api/storage_routes/frame.hpp"
#include "rest_api/storage_routes/search.hpp"
#include "rest_api/storage_routes/sync_update.hpp"

namespace rest_api::storage_routes {

namespace detail_rows {

// The array's element type and size are deduced, so adding a GetRow line grows it with no count to
// update. The third field is true only in the documentGetReferenceNumber/ row. That row's name is
// the only one ending in "/", and the text after it is the drive and document numbers. syncGetCode
// is the only GET row that also names a hidden form, &hidden_text, for what it logs.
constexpr std::array kGetRows{
    GetRow{"readAgents", &read_agents},
    GetRow{"readProviders", &read_providers},
    GetRow{"readGoodMeasures", &read_good_measures},
    GetRow{"readGoodTypes", &read_good_types},
    GetRow{"readNDS", &read_nds},
    GetRow{"readSNO", &read_sno},
    GetRow{"readAgentTypes", &read_agent_types},
    GetRow{"readGoods", &read_goods},
    GetRow{"readCoworkers", &read_coworkers},
    GetRow{"documentGetReferenceNumber/", &document_get_reference_number, true},
    GetRow{"syncGetCode", &sync_get_code, false, &hidden_text},
    GetRow{"syncGoodsState", &sync_goods_state},
    GetRow{"syncCoworkersState", &sync_coworkers_state},
    GetRow{"syncIsGoodsChanged", &sync_is_goods_changed},
    GetRow{"updateInfo", &update_info},
    GetRow{"/demo/connected", &demo_connected},
};

// Bodies and replies that carry an access code, a cashier's contacts or a buyer's data are logged
// in their hidden forms.
constexpr std::array kPostRows{
    PostRow{"connect", &post_connect},
    PostRow{"login", &post_login, &hidden_text, &cashier_secrets_hidden},
    PostRow{"logout", &post_logout},
    PostRow{"settingsGetCurrent", &settings_get_current},
    PostRow{"settingsSetCurrent", &settings_set_current},
    PostRow{"settingsGetGlobal", &settings_get_global},
    PostRow{"settingsSetGlobal", &settings_set_global},
    PostRow{"documentWrite", &document_write, &customer_data_hidden, &customer_data_hidden},
    PostRow{"documentWriteAndPrint", &document_write_and_print, &customer_data_hidden, &customer_data_hidden},
    PostRow{"documentWrite4", &document_write4, &customer_data_hidden, &customer_data_hidden},
    PostRow{"documentWriteAndPrint4", &document_write_and_print4, &customer_data_hidden, &customer_data_hidden},
    PostRow{"documentWriteNfd", &document_write_nfd, &customer_data_hidden, &customer_data_hidden},
    PostRow{"documentWriteAndPrintNfd", &document_write_and_print_nfd, &customer_data_hidden, &customer_data_hidden},
    PostRow{"readDocuments", &read_documents, &customer_data_hidden, &customer_data_hidden},
    PostRow{"createGood", &create_good},
    PostRow{"updateGood", &update_good},
    PostRow{"deleteGood", &delete_good},
    PostRow{"createGoodGroup", &create_good_group},
    PostRow{"updateGoodGroup", &update_good_group},
    PostRow{"deleteGoodGroup", &delete_good_group},
    PostRow{"syncSetCode", &sync_set_code, &hidden_text},
    PostRow{"syncCoworkersRun", &sync_coworkers_run},
    PostRow{"syncGoodsRun", &sync_goods_run},
    PostRow{"updateInstall", &update_install},
    PostRow{"updateRemindLater", &update_remind_later},
    PostRow{"/demo/signIn", &demo_sign_in},
    PostRow{"/demo/signUp", &demo_sign_up},
    PostRow{"/demo/signOut", &demo_sign_out},
};

}  // namespace detail_rows

// Returns a view of the constant table. The table is static, so the span stays valid for the whole
// program and nothing is copied.
std::span<const GetRow> get_rows() { return detail_rows::kGetRows; }
// login hides its entries with two different functions. The document and readDocuments rows use
// customer_data_hidden in both slots. syncSetCode names only one hidden form, and most rows name
// none.
std::span<const PostRow> post_rows() { return detail_rows::kPostRows; }

}  // namespace rest_api::storage_routes
