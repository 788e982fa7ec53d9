// Icons are imported one module each so that neither the build nor the tests load the whole set.
export type { Icon } from '@phosphor-icons/react';
export { AppleLogo } from '@phosphor-icons/react/AppleLogo';
export { ArrowLeft } from '@phosphor-icons/react/ArrowLeft';
export { Books } from '@phosphor-icons/react/Books';
export { CalendarCheck } from '@phosphor-icons/react/CalendarCheck';
export { Cards } from '@phosphor-icons/react/Cards';
export { ChartBar } from '@phosphor-icons/react/ChartBar';
export { ChatCircle } from '@phosphor-icons/react/ChatCircle';
export { ChatsCircle } from '@phosphor-icons/react/ChatsCircle';
export { Gear } from '@phosphor-icons/react/Gear';
export { GoogleLogo } from '@phosphor-icons/react/GoogleLogo';
export { Keyboard } from '@phosphor-icons/react/Keyboard';
export { List } from '@phosphor-icons/react/List';
export { Notepad } from '@phosphor-icons/react/Notepad';
export { SpinnerGap } from '@phosphor-icons/react/SpinnerGap';
export { UsersThree } from '@phosphor-icons/react/UsersThree';
