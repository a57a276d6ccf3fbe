import { createApp } from "vue";

import { i18n } from "../../i18n";
import "../../style.css";
import GalleryView from "./GalleryView.vue";

// The widget gallery: a development page of its own, built only with `vite build --mode gallery`. It talks
// to no back end; the address chooses what it starts with (?palette=Mocha&hc=1&lang=de_de&animations=off
// &dialog=open), so screenshots need no clicks.
createApp(GalleryView).use(i18n).mount("#gallery");
