import { defineStore } from "pinia";
import { computed, ref, shallowRef, watch } from "vue";

import { call } from "../commands";
import { describeForLog, errorText } from "../errors";
import { mediaAddress } from "../ipc";
import { nextIndex, previousStep, stepAtEnd } from "../music/playback";
import { storage } from "../storage";
import type { MusicFile } from "../types";
import { windowFocused } from "../windowFocus";
import { useGlobalConfigStore } from "./globalConfig";

// The playing position is written at most this often while a track plays.
export const SAVE_EVERY_MS = 5000;
// A change of the window's focus fades to the other volume over this long.
export const FOCUS_FADE_SECONDS = 1;
export const ANALYSER_SIZE = 2048;
export const ANALYSER_SMOOTHING = 0.8;
// How long a play waits for the audio context to start. A machine without a sound device never starts one: the
// track then plays without the analyser (the visualiser stays still), and joins it if the context starts later.
export const CONTEXT_START_MS = 1500;

// The volume for the player's two settings (0 to 100) and the window's focus, as a gain between 0 and 1.
export function volumeOf(main: number, background: number, backgrounded: boolean): number {
  const v = (backgrounded ? background : main) / 100;
  return Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0;
}

// Where the player starts: the stored track when the folder still has it (with its position), else the first
// track from its start; `resume` only when the stored track was found.
export function restorePoint(
  tracks: readonly MusicFile[],
  last: { path: string; currentTime: number } | null,
): { index: number; at: number; found: boolean } | null {
  if (tracks.length === 0) return null;
  const found = last ? tracks.findIndex((t) => t.path === last.path) : -1;
  if (found < 0) return { index: 0, at: 0, found: false };
  return { index: found, at: last!.currentTime > 0 ? last!.currentTime : 0, found: true };
}

// The sound path: the <audio> element through the spectrum analyser (which the footer's visualiser reads) and
// a gain stage to the speakers. Built on the first play: an audio context made before the player asked for
// sound starts suspended anyway. The element is routed into it only once the context runs, since an element
// fed into a context that never starts would never be heard.
interface Graph {
  context: AudioContext;
  analyser: AnalyserNode;
  gain: GainNode;
  connected: boolean;
  // A play waited for the context once and it did not start: later plays do not wait again.
  stalled: boolean;
}

// The background music: the tracks of the music folder, played one at a time (from Blob URLs in the window,
// whose media player plays nothing from the asset scheme; streamed in ranges from the bridge in a browser), with
// the media keys, the two volumes and the last position kept.
export const useMusicStore = defineStore("music", () => {
  const config = useGlobalConfigStore();

  const tracks = ref<MusicFile[]>([]);
  const currentIndex = ref(-1);
  const isPlaying = ref(false);
  const shuffle = ref(false);
  const repeat = ref(false);
  const currentTime = ref(0);
  const duration = ref(0);
  const loading = ref(false);
  const error = ref("");
  const panelOpen = ref(false);
  const backgrounded = ref(false);
  // The spectrum of what plays, for the visualiser; null until the first play.
  const analyser = shallowRef<AnalyserNode | null>(null);

  const currentTrack = computed<MusicFile | null>(() => tracks.value[currentIndex.value] ?? null);

  let audio: HTMLAudioElement | null = null;
  let graph: Graph | null = null;
  // The path of what the element holds: the track that its position belongs to, even while the next one loads.
  let loadedPath: string | null = null;
  // The Blob URL the element plays, to be revoked when it is replaced.
  let blobUrl: string | null = null;
  // Each preparation takes a number; an answer for an older one is dropped.
  let preparing = 0;
  let lastSave = 0;
  let started = false;

  function element(): HTMLAudioElement {
    if (audio) return audio;
    const el = new Audio();
    // Streamed tracks come from another origin than the page's (the window's media server): without CORS the
    // analyser would hear only silence.
    el.crossOrigin = "anonymous";
    el.preload = "auto";
    el.addEventListener("play", () => (isPlaying.value = true));
    el.addEventListener("playing", () => save());
    el.addEventListener("pause", () => {
      isPlaying.value = false;
      save();
    });
    el.addEventListener("timeupdate", () => {
      currentTime.value = el.currentTime;
      if (!el.paused && Date.now() - lastSave >= SAVE_EVERY_MS) save();
    });
    el.addEventListener("durationchange", () => (duration.value = Number.isFinite(el.duration) ? el.duration : 0));
    el.addEventListener("ended", () => void atEnd());
    el.addEventListener("error", () => {
      if (!el.getAttribute("src")) return;
      isPlaying.value = false;
      error.value = el.error?.message || `MediaError ${el.error?.code ?? ""}`.trim();
      console.error(`Could not play ${currentTrack.value?.name ?? "a track"}: ${error.value}`);
    });
    audio = el;
    return el;
  }

  function ensureGraph(): Graph | null {
    if (graph) return graph;
    if (typeof AudioContext === "undefined") return null;
    try {
      const context = new AudioContext();
      const spectrum = context.createAnalyser();
      spectrum.fftSize = ANALYSER_SIZE;
      spectrum.smoothingTimeConstant = ANALYSER_SMOOTHING;
      const gain = context.createGain();
      gain.gain.value = targetVolume();
      spectrum.connect(gain).connect(context.destination);
      graph = { context, analyser: spectrum, gain, connected: false, stalled: false };
      context.addEventListener("statechange", connectGraph);
    } catch (e) {
      // Without the graph the element plays straight to the speakers, at the element's own volume.
      console.error(`The music's sound path could not be built: ${describeForLog(e)}`);
    }
    return graph;
  }

  // Routes the element through the graph once its context runs (an element, once routed, is heard only there).
  function connectGraph(): void {
    if (!graph || graph.connected || graph.context.state !== "running") return;
    const el = element();
    try {
      graph.context.createMediaElementSource(el).connect(graph.analyser);
    } catch (e) {
      console.error(`The music's sound path could not be built: ${describeForLog(e)}`);
      return;
    }
    graph.connected = true;
    // The gain stage takes over the volume from the element.
    el.volume = 1;
    applyVolume(false);
    analyser.value = graph.analyser;
  }

  // Starts the context, waiting for it at most CONTEXT_START_MS. A context that did not start then is asked
  // again at every play (a click may be what it waited for) but not waited for: the element joins it once it runs.
  async function startContext(g: Graph): Promise<void> {
    if (g.context.state === "running") return;
    const started = g.context.resume().then(
      () => "started" as const,
      (e: unknown) => {
        console.warn(`The music's audio context did not start: ${describeForLog(e)}`);
        return "failed" as const;
      },
    );
    if (g.stalled) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const late = new Promise<"late">((done) => (timer = setTimeout(() => done("late"), CONTEXT_START_MS)));
    const outcome = await Promise.race([started, late]);
    clearTimeout(timer);
    if (outcome !== "started") {
      g.stalled = true;
      console.warn("The music plays without its analyser: the audio context has not started");
    }
  }

  function targetVolume(): number {
    return volumeOf(config.music.main_volumn, config.music.main_volumn_background, backgrounded.value);
  }

  // At once for a settings change; a focus change fades over a second.
  function applyVolume(fade: boolean): void {
    const target = targetVolume();
    if (!graph?.connected) {
      if (audio) audio.volume = target;
      return;
    }
    const param = graph.gain.gain;
    const now = graph.context.currentTime;
    param.cancelScheduledValues(now);
    if (fade) {
      param.setValueAtTime(param.value, now);
      param.linearRampToValueAtTime(target, now + FOCUS_FADE_SECONDS);
    } else {
      param.setValueAtTime(target, now);
    }
  }

  function save(): void {
    if (!loadedPath || !audio) return;
    lastSave = Date.now();
    storage.setLastTrack({ path: loadedPath, currentTime: audio.currentTime });
  }

  // Loads track `index` into the element, to start at `at` seconds; false when it could not be (or a later
  // choice overtook it).
  async function prepare(index: number, at = 0): Promise<boolean> {
    const track = tracks.value[index];
    if (!track) return false;
    const mine = ++preparing;
    const el = element();
    el.pause();
    currentIndex.value = index;
    currentTime.value = at;
    duration.value = 0;
    error.value = "";
    loading.value = true;
    updateMediaSession();
    try {
      const url = await mediaAddress(track.path, `t=${Date.now()}`);
      const blob = url.startsWith("blob:") ? url : null;
      if (mine !== preparing) {
        if (blob) URL.revokeObjectURL(blob);
        return false;
      }
      if (blobUrl) URL.revokeObjectURL(blobUrl);
      blobUrl = blob;
      loadedPath = track.path;
      el.src = url;
      if (at > 0) {
        // Before its metadata the element may not take a position; it gets it as soon as it can.
        el.currentTime = at;
        el.addEventListener("loadedmetadata", () => mine === preparing && (el.currentTime = at), { once: true });
      }
      return true;
    } catch (e) {
      if (mine !== preparing) return false;
      error.value = errorText(e);
      console.error(`Could not load ${track.name}: ${describeForLog(e)}`);
      return false;
    } finally {
      if (mine === preparing) loading.value = false;
    }
  }

  async function resume(): Promise<void> {
    const el = element();
    const g = ensureGraph();
    try {
      if (g) {
        await startContext(g);
        connectGraph();
      }
      await el.play();
    } catch (e) {
      // A play overtaken by a pause or another track is no fault; nor is a web view that lets no sound start
      // before the player's first click (the resume at start): the play button starts it then.
      if (e instanceof DOMException && e.name === "AbortError") return;
      if (e instanceof DOMException && e.name === "NotAllowedError") {
        isPlaying.value = false;
        console.warn(`The music waits for a click to start: ${e.message}`);
        return;
      }
      isPlaying.value = false;
      error.value = errorText(e);
      console.error(`Could not play ${currentTrack.value?.name ?? "a track"}: ${describeForLog(e)}`);
    }
  }

  async function playIndex(index: number): Promise<void> {
    if (await prepare(index, 0)) await resume();
  }

  // Play, or with no track loaded yet the current (or first) one; a track whose loading failed is loaded
  // again where it stood.
  async function play(): Promise<void> {
    if (tracks.value.length === 0) return;
    if (!loadedPath || currentIndex.value < 0) {
      await playIndex(Math.max(0, currentIndex.value));
      return;
    }
    if (audio?.error) {
      if (await prepare(currentIndex.value, currentTime.value)) await resume();
      return;
    }
    await resume();
  }

  // Pauses playback (the launch does when the game starts and `music.pause_on_launch` is on).
  function pause(): void {
    audio?.pause();
    isPlaying.value = false;
  }

  function toggle(): void {
    if (isPlaying.value) pause();
    else void play();
  }

  function seek(seconds: number): void {
    if (!audio || !loadedPath) return;
    const to = Math.max(0, Math.min(seconds, duration.value || seconds));
    audio.currentTime = to;
    currentTime.value = to;
  }

  async function previous(): Promise<void> {
    const step = previousStep(audio?.currentTime ?? currentTime.value, currentIndex.value, tracks.value.length);
    if (step.restart) return seek(0);
    if (step.index >= 0) await playIndex(step.index);
  }

  async function next(): Promise<void> {
    const index = nextIndex(currentIndex.value, tracks.value.length, shuffle.value);
    if (index >= 0) await playIndex(index);
  }

  async function atEnd(): Promise<void> {
    const step = stepAtEnd(currentIndex.value, tracks.value.length, repeat.value, shuffle.value);
    if (step.restart) {
      seek(0);
      await resume();
    } else if (step.index >= 0) {
      await playIndex(step.index);
    }
  }

  function updateMediaSession(): void {
    if (typeof navigator === "undefined" || !("mediaSession" in navigator)) return;
    const session = navigator.mediaSession;
    const track = currentTrack.value;
    session.metadata = track && typeof MediaMetadata !== "undefined" ? new MediaMetadata({ title: track.name }) : null;
    session.playbackState = isPlaying.value ? "playing" : "paused";
  }

  function registerMediaKeys(): void {
    if (typeof navigator === "undefined" || !("mediaSession" in navigator)) return;
    const handlers: [MediaSessionAction, MediaSessionActionHandler][] = [
      ["play", () => void play()],
      ["pause", () => pause()],
      ["previoustrack", () => void previous()],
      ["nexttrack", () => void next()],
      ["seekto", (d) => d.seekTime !== undefined && seek(d.seekTime)],
    ];
    for (const [action, handler] of handlers) {
      try {
        navigator.mediaSession.setActionHandler(action, handler);
      } catch {
        // A web view without this action: the other keys still work.
      }
    }
  }

  // The folder's tracks again (files come and go while the launcher runs), keeping the current one by path.
  async function reloadTracks(): Promise<void> {
    let list: MusicFile[];
    try {
      list = await call("plugin:music|cmd_list_music_files");
    } catch (e) {
      console.error(`Failed to load music files: ${describeForLog(e)}`);
      return;
    }
    const path = currentTrack.value?.path;
    tracks.value = list;
    currentIndex.value = path ? list.findIndex((t) => t.path === path) : -1;
  }

  // Once, when the player's panel first mounts with the application.
  async function start(): Promise<void> {
    if (started) return;
    started = true;
    registerMediaKeys();
    watch(windowFocused, (focused) => (backgrounded.value = !focused), { immediate: true });
    watch(backgrounded, () => applyVolume(true));
    watch(
      () => [config.music.main_volumn, config.music.main_volumn_background],
      () => applyVolume(false),
    );
    watch(isPlaying, updateMediaSession);
    watch(
      () => config.music.enabled,
      (enabled) => {
        if (enabled) return;
        pause();
        panelOpen.value = false;
      },
    );

    try {
      tracks.value = await call("plugin:music|cmd_list_music_files");
    } catch (e) {
      tracks.value = [];
      console.error(`Failed to load music files: ${describeForLog(e)}`);
    }
    const point = restorePoint(tracks.value, storage.lastTrack());
    if (!point) return;
    const ready = await prepare(point.index, point.at);
    if (ready && point.found && config.music.enabled && config.music.resume_on_startup) await resume();
  }

  return {
    tracks,
    currentIndex,
    currentTrack,
    isPlaying,
    shuffle,
    repeat,
    currentTime,
    duration,
    loading,
    error,
    panelOpen,
    backgrounded,
    analyser,
    start,
    reloadTracks,
    play,
    playIndex,
    pause,
    toggle,
    seek,
    previous,
    next,
  };
});
