-- wrk: the smallest API request, sent the way the browser client sends it. Without a session the
-- frame still runs completely (configuration read, data folder check, dispatch) before it answers
-- 401, so this measures the frame rather than an action.
wrk.method = "POST"
wrk.body = '{"aktion":"info"}'
wrk.headers["Content-Type"] = "application/json"
wrk.headers["X-Nevlo-Mail"] = "1"
