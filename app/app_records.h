// The process-wide records, created once by StartUp before any window and handed to the windows
// that need them.
#pragma once

#include "chrome/shadow.h"
#include "chrome/window_parts.h"
#include "duplicates/digest_cache.h"
#include "duplicates/digest_pool.h"
#include "online/online_services.h"
#include "resultlist/cell_colours.h"
#include "resultlist/result_list.h"
#include "settings/filter_settings.h"

namespace corvale::app {

struct AppRecords {
  settings::FilterSettings filter;
  resultlist::ResultList list;
  resultlist::CellColourTable colours;
  duplicates::DigestPool pool;
  // What the duplicate runs' digest cache keeps and the clock it reads; tests move the clock.
  duplicates::CacheBounds cacheBounds;
  chrome::ShadowImages shadows;
  // How the windows move when dragged; tests hand in their own to count the requests.
  chrome::WindowMover windowMover = chrome::StartSystemMove;
  // Where the update check and the tutorial links ask; tests point them at their own server.
  online::Endpoints endpoints = online::ConfiguredEndpoints();
};

}  // namespace corvale::app
