// @vitest-environment happy-dom
// The player's sound path: where a track is played from, and a play that does not wait for an audio context
// that never starts (a machine without a sound device).
import { createPinia, setActivePinia } from "pinia";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { fakeShell, settle } from "../../tests/unit/fakeShell";
import { CONTEXT_START_MS, useMusicStore } from "../stores/music";

const TRACK = { name: "a.wav", path: "/data/music/a.wav" };
const STREAMED = "http://127.0.0.1:4567/asset/%2Fdata%2Fmusic%2Fa.wav?ticket=abc";

class FakeAudio extends EventTarget {
  static made: FakeAudio[] = [];
  crossOrigin: string | null = null;
  preload = "";
  src = "";
  volume = 1;
  currentTime = 0;
  paused = true;
  error = null;
  constructor() {
    super();
    FakeAudio.made.push(this);
  }
  getAttribute(name: string) {
    return name === "src" ? this.src : null;
  }
  play() {
    this.paused = false;
    this.dispatchEvent(new Event("play"));
    return Promise.resolve();
  }
  pause() {
    this.paused = true;
  }
}

// An audio context that starts when `start` is called (never, on a machine without a sound device).
class FakeContext extends EventTarget {
  static made: FakeContext[] = [];
  state: AudioContextState = "suspended";
  currentTime = 0;
  routed: unknown[] = [];
  resumes = 0;
  private started!: () => void;
  private readonly running = new Promise<void>((r) => (this.started = r));
  constructor() {
    super();
    FakeContext.made.push(this);
  }
  start() {
    this.state = "running";
    this.started();
    this.dispatchEvent(new Event("statechange"));
  }
  resume() {
    this.resumes++;
    return this.running;
  }
  node() {
    const param = { value: 1, cancelScheduledValues() {}, setValueAtTime() {}, linearRampToValueAtTime() {} };
    const n = { fftSize: 0, smoothingTimeConstant: 0, gain: param, connect: (to: unknown) => to };
    return n;
  }
  createAnalyser() {
    return this.node();
  }
  createGain() {
    return this.node();
  }
  get destination() {
    return {};
  }
  createMediaElementSource(el: unknown) {
    this.routed.push(el);
    return this.node();
  }
}

function inTheWindow(yes: boolean) {
  (window as unknown as { webkit?: unknown }).webkit = yes ? { messageHandlers: { tovel: { postMessage() {} } } } : undefined;
}

async function player(stream: (args: Record<string, unknown>) => unknown) {
  const shell = fakeShell({
    "plugin:music|cmd_list_music_files": () => [TRACK],
    "plugin:webview|media_address": stream,
  });
  const music = useMusicStore();
  await music.reloadTracks();
  return { music, shell };
}

beforeEach(() => {
  setActivePinia(createPinia());
  FakeAudio.made = [];
  FakeContext.made = [];
  vi.stubGlobal("Audio", FakeAudio);
  vi.stubGlobal("AudioContext", FakeContext);
  vi.stubGlobal("URL", Object.assign(URL, { createObjectURL: () => "blob:whole", revokeObjectURL: () => {} }));
  vi.stubGlobal("fetch", vi.fn(() => Promise.resolve(new Response("RIFF"))));
  inTheWindow(true);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  inTheWindow(false);
});

describe("music sound path", () => {
  it.each([
    ["streams a track of the music folder in the window", true, () => STREAMED, `${STREAMED}&t=`],
    ["loads it whole when the window cannot stream it", true, () => Promise.reject({ kind: "Refused" }), "blob:whole"],
    ["loads it whole outside the window without a bridge", false, () => STREAMED, "blob:whole"],
  ])("%s", async (_, windowed, stream, address) => {
    inTheWindow(windowed);
    const { music } = await player(stream);
    // No audio graph: this is about the address alone.
    vi.stubGlobal("AudioContext", undefined);
    await music.playIndex(0);
    const el = FakeAudio.made[0];
    expect(el.src.startsWith(address)).toBe(true);
    // Cross-origin answers reach the analyser only through CORS.
    expect(el.crossOrigin).toBe("anonymous");
  });

  it("plays without the analyser when the audio context never starts, and joins it once it does", async () => {
    vi.useFakeTimers();
    const { music } = await player(() => STREAMED);
    const playing = music.playIndex(0);
    await vi.advanceTimersByTimeAsync(CONTEXT_START_MS);
    await playing;
    const el = FakeAudio.made[0];
    const context = FakeContext.made[0];
    expect([el.paused, music.isPlaying, music.analyser, context.routed]).toEqual([false, true, null, []]);

    // A later play asks the context again (a click may start it) without waiting; a context that starts after
    // all takes the element in.
    el.pause();
    await music.play();
    expect([el.paused, context.resumes]).toEqual([false, 2]);
    context.start();
    expect(context.routed).toEqual([el]);
    expect(music.analyser).not.toBeNull();
    expect(el.volume).toBe(1);
  });

  it("routes the element through the analyser before it plays when the context starts", async () => {
    const { music } = await player(() => STREAMED);
    const playing = music.playIndex(0);
    await settle();
    await settle();
    FakeContext.made[0].start();
    await playing;
    const el = FakeAudio.made[0];
    expect([el.paused, FakeContext.made[0].routed.length, music.analyser !== null]).toEqual([false, 1, true]);
  });
});
