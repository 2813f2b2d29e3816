-- One plug-in in a headless Ardour session, driven for ardour_session_test.sh
-- through Ardour's Lua session tool with the Dummy audio backend.
--
--   prepare SESSION_DIR NAME FRAMES
--       new 48 kHz session with one stereo track holding one region of FRAMES
--       frames (bounced silence in two mono float WAV files, which the caller
--       then overwrites with its test input; region fades are off)
--   play SESSION_DIR NAME TYPE PLUGIN FRAMES
--       puts PLUGIN (name or URI, TYPE an ARDOUR.PluginType name such as
--       LXVST or LV2) first on the track, reports what Ardour sees, renders
--       the track with the plug-in switched off, with two programs, with
--       Power automated off in the loud part and with a changed setting, then
--       saves the session
--   reload SESSION_DIR NAME FRAMES
--       opens the saved session, reports the plug-in's parameters and
--       renders again
--
-- Renders are Ardour's bounces of the track (frames 0..FRAMES-1, two mono
-- 32-bit float files each) rather than exports of the mix: in Ardour 7.3 a
-- second export in one process frees an invalid pointer
-- (PortExportChannel::prepare_export) and brings the process down. Findings
-- are printed as lines "KEY value..." for the shell script to check.
io.stdout:setvbuf("no")

local kTrack = "Plug"

local phase = arg[1]

local function fail(message)
    print("ERROR " .. message)
    os.exit(1)
end

local function start_engine()
    if not AudioEngine:set_backend("None (Dummy)", "", "") then fail("no Dummy backend") end
end

local function the_track()
    local route = Session:route_by_name(kTrack)
    if route:isnil() then fail("no track '" .. kTrack .. "'") end
    return route:to_track()
end

-- Renders the track through its processors up to its outputs (the panner
-- is left out), as Ardour's bounce does: offline, with the processors'
-- latency compensated. Prints one "RENDER NAME CHANNEL PATH" line for each
-- mono file written.
local function render(track, name, frames)
    local region = track:bounce_range(0, frames, ARDOUR.InterThreadInfo(), track:main_outs(), false, name)
    if region:isnil() then fail("cannot render '" .. name .. "'") end
    for c = 0, 1 do
        print("RENDER " .. name .. " " .. c .. " " .. region:source(c):to_filesource():path())
    end
end

-- The number LuaAPI's processor parameter calls take for parameter index j:
-- the plug-in's own nth_parameter decides what it counts (the controls of
-- both directions for a VST 3 plug-in, whose meter is a read-only
-- parameter among the others).
local function control_number(plugin, j)
    for c = 0, plugin:parameter_count() - 1 do
        if plugin:nth_parameter(c, true) == j then return c end
    end
    fail("no control number for parameter " .. j)
end

-- Ardour's parameter index and control number of a parameter by label.
local function find_parameter(plugin, label)
    for j = 0, plugin:parameter_count() - 1 do
        if plugin:parameter_is_control(j) and plugin:parameter_is_input(j) then
            if plugin:parameter_label(j) == label then return j, control_number(plugin, j) end
        end
    end
    fail("no parameter '" .. label .. "'")
end

-- Sets a parameter at `fraction` of its range (0 is the lower end).
local function set_parameter(processor, label, fraction)
    local plugin = processor:to_insert():plugin(0)
    local j, control = find_parameter(plugin, label)
    local _, descriptor = plugin:get_parameter_descriptor(j, ARDOUR.ParameterDescriptor())
    local lower, upper = descriptor[2].lower, descriptor[2].upper
    if not ARDOUR.LuaAPI.set_processor_param(processor, control, lower + fraction * (upper - lower)) then
        fail("cannot set '" .. label .. "'")
    end
end

-- Lets Ardour play back automation of a parameter: `before` until frame
-- `at`, `after` from there on. The point just before `at` keeps the step a
-- step whether Ardour interpolates the parameter's automation or not.
-- Returns the automation control, whose playback the caller switches off.
local function automate_step(processor, label, at, before, after)
    local plugin = processor:to_insert():plugin(0)
    local j = find_parameter(plugin, label)
    local automation = processor:to_automatable():automation_control(
        Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, j), false)
    if automation:isnil() then fail("cannot automate '" .. label .. "'") end
    local points = automation:alist()
    points:clear_list()
    for _, point in ipairs({{0, before}, {at - 1, before}, {at, after}}) do
        points:add(Temporal.timepos_t(point[1]), point[2], false, false)
    end
    automation:set_automation_state(ARDOUR.AutoState.Play)
    return automation
end

local function report_parameters(processor, key)
    local plugin = processor:to_insert():plugin(0)
    for j = 0, plugin:parameter_count() - 1 do
        if plugin:parameter_is_control(j) and plugin:parameter_is_input(j) then
            local value = ARDOUR.LuaAPI.get_processor_param(processor, control_number(plugin, j))
            print(string.format("%s %s=%.9g", key, plugin:parameter_label(j), value))
        end
    end
end

local function factory_programs(plugin)
    local programs = {}
    for preset in plugin:get_info():get_presets(false):iter() do
        if not preset.user then programs[#programs + 1] = preset end
    end
    -- Ardour lists a VST 3 plug-in's programs on the instance only, where
    -- Lua reaches them by their address: "VST3-P:<class id>:<number>".
    if #programs == 0 and plugin:get_info().type == ARDOUR.PluginType.VST3 then
        for j = 0, 127 do
            local uri = string.format("VST3-P:%s:%04d", plugin:get_info().unique_id, j)
            local preset = plugin:preset_by_uri(uri)
            if preset == nil or not preset.valid then break end
            programs[#programs + 1] = preset
        end
    end
    return programs
end

local function load_program(processor, name)
    local plugin = processor:to_insert():plugin(0)
    for _, preset in ipairs(factory_programs(plugin)) do
        -- VST 2 programs are listed as "N - Name".
        if preset.label == name or preset.label:sub(-#name - 3) == " - " .. name then
            if not plugin:load_preset(preset) then fail("cannot load program '" .. name .. "'") end
            print("PROGRAM_LOADED " .. preset.label)
            return
        end
    end
    fail("no program '" .. name .. "'")
end

if phase == "prepare" then
    local dir, name, frames = arg[2], arg[3], tonumber(arg[4])
    start_engine()
    if not create_session(dir, name, 48000) then fail("cannot create session in " .. dir) end
    Session:cfg():set_native_file_header_format(ARDOUR.HeaderFormat.WAVE)
    Session:cfg():set_native_file_data_format(ARDOUR.SampleFormat.Float)
    local tracks = Session:new_audio_track(2, 2, nil, 1, kTrack, ARDOUR.PresentationInfo.max_order,
                                           ARDOUR.TrackMode.Normal, true)
    local track = tracks:front()
    local region = track:bounce_range(0, frames, ARDOUR.InterThreadInfo(), track:main_outs(), false, "input")
    if region:isnil() then fail("cannot make the input region") end
    local audio = region:to_audioregion()
    audio:set_fade_in_active(false)
    audio:set_fade_out_active(false)
    track:playlist():add_region(region, Temporal.timepos_t(0), 1, false, 0, 0, false)
    for c = 0, 1 do print("SOURCE " .. c .. " " .. region:source(c):to_filesource():path()) end
    Session:save_state("", false, false, false, false, false)
    close_session()
elseif phase == "play" then
    local dir, name, kind, id, frames = arg[2], arg[3], arg[4], arg[5], tonumber(arg[6])
    start_engine()
    if not load_session(dir, name) then fail("cannot load session " .. dir) end
    local track = the_track()
    local processor = ARDOUR.LuaAPI.new_plugin(Session, id, ARDOUR.PluginType[kind], "")
    if processor:isnil() then fail("Ardour does not find the plug-in '" .. id .. "'") end
    if track:add_processor_by_index(processor, 0, nil, true) ~= 0 then fail("cannot insert the plug-in") end
    local plugin = processor:to_insert():plugin(0)
    print("PLUGIN " .. plugin:name() .. " | " .. plugin:maker())

    local count = 0
    for j = 0, plugin:parameter_count() - 1 do
        if plugin:parameter_is_control(j) and plugin:parameter_is_input(j) then count = count + 1 end
    end
    print("PARAMETERS " .. count)
    report_parameters(processor, "DEFAULT")
    local programs = factory_programs(plugin)
    print("PROGRAMS " .. #programs)
    for _, preset in ipairs(programs) do print("PROGRAM " .. preset.label) end
    print("LATENCY " .. processor:signal_latency())

    set_parameter(processor, "Power", 0)
    -- The switch glides (about 20 ms) on the frames the plug-in processes;
    -- a first render lets it come to rest, so that the one compared is the
    -- dry path alone, however much Ardour ran the plug-in in between.
    render(track, "power-settle", frames)
    render(track, "power-off", frames)
    print("TRACK_LATENCY " .. track:signal_latency())
    set_parameter(processor, "Power", 1)
    load_program(processor, "Classic Tarn")
    render(track, "classic", frames)
    -- Power off in the loud part, early enough to leave a second after it.
    -- The program is loaded again for the signal path's reset that comes
    -- with it: Ardour does not reset an LV2 plug-in between bounces, and the
    -- last one ended in the loud part, with the gain reduced.
    load_program(processor, "Classic Tarn")
    local at = frames * 3 // 8
    local power = automate_step(processor, "Power", at, 1, 0)
    render(track, "automated", frames)
    print("AUTOMATED_AT " .. at)
    power:set_automation_state(ARDOUR.AutoState.Off)
    set_parameter(processor, "Power", 1)
    load_program(processor, "Parallel Smash")
    render(track, "smash", frames)

    load_program(processor, "Mix Bus M/S")
    set_parameter(processor, "Threshold", 0.8)
    set_parameter(processor, "Mix", 0.75)
    render(track, "saved", frames)
    report_parameters(processor, "SAVED")
    Session:save_state("", false, false, false, false, false)
    close_session()
elseif phase == "reload" then
    local dir, name, frames = arg[2], arg[3], tonumber(arg[4])
    start_engine()
    if not load_session(dir, name) then fail("cannot load session " .. dir) end
    local track = the_track()
    local processor = track:nth_plugin(0)
    if processor:isnil() then fail("the plug-in is gone after reloading") end
    report_parameters(processor, "RELOADED")
    render(track, "reloaded", frames)
    close_session()
else
    fail("unknown phase '" .. tostring(phase) .. "'")
end
print("DONE " .. phase)
-- Some Ardour releases abort at exit; an abort drops unflushed output, and
-- the test reads this last line to know the work was done.
io.stdout:flush()
