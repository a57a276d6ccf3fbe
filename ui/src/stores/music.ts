import { defineStore } from "pinia";
import { ref } from "vue";

// The music player's state; playback comes with the music area, which follows `isPlaying`.
export const useMusicStore = defineStore("music", () => {
  const isPlaying = ref(false);
  // Pauses playback (the launch does when the game starts and `music.pause_on_launch` is on).
  function pause(): void {
    isPlaying.value = false;
  }
  return {
    tracks: ref<string[]>([]),
    currentIndex: ref(-1),
    isPlaying,
    pause,
    shuffle: ref(false),
    repeat: ref(false),
    currentTime: ref(0),
    duration: ref(0),
    loading: ref(false),
    error: ref(""),
    panelOpen: ref(false),
    backgrounded: ref(false),
  };
});
