import { defineStore } from "pinia";
import { ref } from "vue";

// The music player's state; playback comes with the music area.
export const useMusicStore = defineStore("music", () => ({
  tracks: ref<string[]>([]),
  currentIndex: ref(-1),
  isPlaying: ref(false),
  shuffle: ref(false),
  repeat: ref(false),
  currentTime: ref(0),
  duration: ref(0),
  loading: ref(false),
  error: ref(""),
  panelOpen: ref(false),
  backgrounded: ref(false),
}));
